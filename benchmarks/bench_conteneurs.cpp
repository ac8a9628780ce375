// Conteneurs chiffrés : coût d'une dérivation Argon2id, d'une clé servie par
// le cache, et nombre de dérivations d'un lot de 100 fichiers.
//
// Le lot rejoue ce que la création des copies écrit et lit dans le dossier
// des copies, sous la phrase de restitution : une lecture de la table pour
// vérifier la phrase, puis pour chaque source la liste des copies relue,
// étendue et réécrite, et les paires de retour relues, fusionnées et
// réécrites. Compteurs : `demandes` (clés demandées), `derivations` (Argon2id
// réellement calculés). « sans_cache » vide le cache avant chaque demande,
// comme si chaque opération dérivait à neuf.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "correspondance/conteneurs.hpp"
#include "modele.hpp"

namespace {

namespace fs = std::filesystem;
using namespace pseudonymisation;
using namespace pseudonymisation::correspondance;

const std::string kPhrase = "cheval correct agrafe pile";

fs::path dossier_temporaire() {
  std::string modele = (fs::temp_directory_path() / "bench-conteneurs-XXXXXX").string();
  if (::mkdtemp(modele.data()) == nullptr) std::abort();
  return modele;
}

modele::TableCorrespondance table_de(std::size_t entrees) {
  modele::TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = 7;
  for (std::size_t i = 0; i < entrees; ++i) {
    modele::EntreeCorrespondance e;
    e.code = "P" + std::to_string(i + 1);
    e.formes_reelles = {"Personne Réelle " + std::to_string(i), "P. Réelle " + std::to_string(i)};
    e.pseudonyme = modele::Zozudanyme{modele::Zozudanyme::Personne{"Prénom", "Nom" + std::to_string(i)}};
    e.tirages = 1;
    t.entrees.push_back(std::move(e));
  }
  return t;
}

void exiger(bool ok) {
  if (!ok) std::abort();
}

void BM_DerivationArgon2id(benchmark::State& etat) {
  Sel sel{};
  for (auto _ : etat) {
    etat.PauseTiming();
    interne::oublier_cles_derivees();
    etat.ResumeTiming();
    benchmark::DoNotOptimize(deriver_cle_depuis_phrase(kPhrase, sel));
  }
}

void BM_CleServieParLeCache(benchmark::State& etat) {
  Sel sel{};
  exiger(deriver_cle_depuis_phrase(kPhrase, sel).has_value());
  for (auto _ : etat) benchmark::DoNotOptimize(deriver_cle_depuis_phrase(kPhrase, sel));
}

// Une demande de clé : les opérations sous phrase en font chacune une.
void demander(bool sans_cache, std::uint64_t& demandes) {
  if (sans_cache) interne::oublier_cles_derivees();
  ++demandes;
}

void BM_LotDeCentFichiers(benchmark::State& etat) {
  const bool sans_cache = etat.range(0) != 0;
  constexpr int kFichiers = 100;
  constexpr int kPairesParFichier = 12;
  const modele::TableCorrespondance table = table_de(40);
  std::uint64_t demandes = 0;
  std::uint64_t derivations = 0;

  for (auto _ : etat) {
    etat.PauseTiming();
    const fs::path dossier = dossier_temporaire();
    const fs::path chemin_table = dossier / "table.chiffree";
    const fs::path chemin_fichiers = dossier / "fichiers.chiffree";
    const fs::path chemin_paires = dossier / "paires.chiffree";
    // L'attestation écrit la table avant le lot ; elle n'est pas comptée.
    exiger(sauvegarder_table_avec_phrase(chemin_table, table, kPhrase).has_value());
    interne::oublier_cles_derivees();
    demandes = 0;
    const auto depart = interne::derivations_calculees();
    etat.ResumeTiming();

    demander(sans_cache, demandes);
    exiger(charger_table_avec_phrase(chemin_table, kPhrase).has_value());

    std::string liste = "[";
    std::string paires = "[";
    for (int f = 1; f <= kFichiers; ++f) {
      // Liste des copies : relue (absente au premier fichier), puis réécrite.
      if (fs::exists(chemin_fichiers)) {
        demander(sans_cache, demandes);
        exiger(charger_octets_avec_phrase(chemin_fichiers, kPhrase).has_value());
      }
      if (f > 1) liste += ",";
      liste += "{\"indice\":" + std::to_string(f) + ",\"source\":\"rapport-" + std::to_string(f) + ".docx\"}";
      demander(sans_cache, demandes);
      exiger(sauvegarder_octets_avec_phrase(chemin_fichiers, liste + "]", kPhrase).has_value());

      // Paires de retour : relues (absentes au premier fichier), fusionnées,
      // réécrites après la copie.
      if (fs::exists(chemin_paires)) {
        demander(sans_cache, demandes);
        exiger(charger_octets_avec_phrase(chemin_paires, kPhrase).has_value());
      }
      for (int p = 0; p < kPairesParFichier; ++p) {
        if (paires.size() > 1) paires += ",";
        paires += "[\"Prénom Nom" + std::to_string(p) + "\",\"Personne Réelle " + std::to_string(f * 100 + p) +
                  "\",\"P" + std::to_string(p + 1) + "\"]";
      }
      demander(sans_cache, demandes);
      exiger(sauvegarder_octets_avec_phrase(chemin_paires, paires + "]", kPhrase).has_value());
    }

    etat.PauseTiming();
    derivations = interne::derivations_calculees() - depart;
    fs::remove_all(dossier);
    etat.ResumeTiming();
  }
  etat.counters["demandes"] = static_cast<double>(demandes);
  etat.counters["derivations"] = static_cast<double>(derivations);
}

}  // namespace

BENCHMARK(BM_DerivationArgon2id)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleServieParLeCache)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LotDeCentFichiers)->ArgName("sans_cache")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Inventaire des identités : débit de la moisson des noms candidats sur de
// la prose française engendrée (10 et 50 Mo, textes des pièces joints comme
// le fait l'inventaire, chacun suivi d'une fin de ligne), durée du
// regroupement des graphies pour 1 000 et 5 000 graphies distinctes, et une
// campagne entière sur un dossier de 50 Mo de texte français, le faux
// service de modèle répondant sur-le-champ : secondes et pic de mémoire de
// chaque étape, nombre d'appels.
//
// La moisson est linéaire : les deux débits doivent s'accorder. Le
// regroupement compare toutes les paires : sa durée croît comme le carré du
// nombre de graphies (vingt-cinq fois plus pour cinq fois plus de graphies).
// Dans la campagne, le corpus n'est tenu qu'une fois : le pic de l'étape 1
// doit rester de l'ordre du corpus et de la moisson, pas d'un multiple.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "campagne.hpp"
#include "generateur_dossier.hpp"
#include "inventaire.hpp"
#include "mesure_memoire.hpp"
#include "soutien/serveur_modele.hpp"

namespace {

namespace inv = application::inventaire;
using banc::dossier::Hasard;
using banc::dossier::Identite;

std::string prose(std::uint64_t octets) {
  const std::vector<Identite> ids = banc::dossier::identites(1000);
  Hasard h{0xC0FFEE1234ULL};
  std::uint64_t taille = 0;
  std::string texte;
  texte.reserve(octets + 4096);
  for (const std::string& p : banc::dossier::paragraphes(h, ids, octets, taille)) {
    texte += p;
    texte += '\n';
  }
  return texte;
}

void BM_Moisson(benchmark::State& etat) {
  const std::string texte = prose(static_cast<std::uint64_t>(etat.range(0)) * 1000000ULL);
  std::size_t retenues = 0;
  std::size_t ecartees = 0;
  for (auto _ : etat) {
    const inv::Moisson m = inv::moissonner(texte);
    retenues = m.retenues.size();
    ecartees = m.ecartees.size();
    benchmark::DoNotOptimize(retenues);
  }
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * texte.size()));
  etat.counters["Mo/s"] = benchmark::Counter(static_cast<double>(texte.size()) / 1e6,
                                             benchmark::Counter::kIsIterationInvariantRate);
  etat.counters["retenues"] = static_cast<double>(retenues);
  etat.counters["ecartees"] = static_cast<double>(ecartees);
}

std::string capitales(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return s;
}

// Graphies d'identités engendrées, comme la moisson les rendrait : formes
// complètes, noms de famille seuls, quelques formes en capitales et quelques
// fautes de frappe (deux lettres voisines échangées), dans l'ordre des octets.
std::vector<inv::MentionCandidate> graphies(std::size_t nombre) {
  const std::vector<Identite> ids = banc::dossier::identites(nombre);
  Hasard h{0xBADC0DEULL};
  std::vector<std::string> liste;
  std::unordered_set<std::string> vues;
  const auto ajouter = [&](std::string s) {
    if (liste.size() < nombre && vues.insert(s).second) liste.push_back(std::move(s));
  };
  for (std::size_t i = 0; i < ids.size() && liste.size() < nombre; ++i) {
    const Identite& id = ids[i];
    ajouter(id.forme);
    if (id.personne && i % 2 == 0) ajouter(id.nom);
    if (i % 7 == 0) ajouter(capitales(id.forme));
    if (i % 11 == 0 && id.forme.size() > 4) {
      std::string faute = id.forme;
      std::swap(faute[faute.size() - 2], faute[faute.size() - 3]);
      ajouter(faute);
    }
  }
  std::sort(liste.begin(), liste.end());
  std::vector<inv::MentionCandidate> candidats;
  for (std::string& s : liste) {
    candidats.push_back({.surface = s, .contextes = {"…" + s + "…"}, .occurrences = 1 + h.sous(20)});
  }
  return candidats;
}

void BM_Regroupement(benchmark::State& etat) {
  const std::vector<inv::MentionCandidate> candidats = graphies(static_cast<std::size_t>(etat.range(0)));
  std::size_t groupes = 0;
  for (auto _ : etat) {
    const auto clusters = inv::regrouper(candidats);
    groupes = clusters.size();
    benchmark::DoNotOptimize(groupes);
  }
  etat.counters["graphies"] = static_cast<double>(candidats.size());
  etat.counters["groupes"] = static_cast<double>(groupes);
}

// Chaque étape annoncée ferme la précédente : sa durée, et son pic de
// mémoire quand le noyau laisse remettre le pic à zéro (sinon le pic du
// processus depuis son début).
class Chronometre final : public pseudonymisation::Progression {
 public:
  struct Etape {
    std::string nom;
    double secondes = 0;
    std::uint64_t pic_kio = 0;
  };

  void etapes_prevues(std::span<const std::string>) override {}
  void debut_etape(std::size_t, std::size_t, std::string_view etape, bool) override {
    fermer();
    ouverte_ = std::string(etape);
    pic_remis_ = banc::remettre_pic();
    debut_ = std::chrono::steady_clock::now();
  }
  void avancement(std::size_t, std::optional<std::size_t>, std::string_view, bool) override {}
  void message(std::string_view, bool) override {}

  void fermer() {
    if (ouverte_.empty()) return;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_).count();
    etapes.push_back({ouverte_, s, pic_remis_ ? banc::statut_kio("VmHWM") : banc::pic_getrusage_kio()});
    ouverte_.clear();
  }

  std::vector<Etape> etapes;

 private:
  std::string ouverte_;
  bool pic_remis_ = false;
  std::chrono::steady_clock::time_point debut_;
};

// 50 pièces d'un Mo de prose, en texte.
std::filesystem::path dossier_de_prose(const std::filesystem::path& racine, std::uint64_t mo) {
  const std::vector<Identite> ids = banc::dossier::identites(1000);
  Hasard h{0x1A2B3C4DULL};
  std::filesystem::create_directories(racine);
  for (std::uint64_t i = 0; i < mo; ++i) {
    std::uint64_t taille = 0;
    std::ofstream f(racine / ("piece_" + std::to_string(1000 + i) + ".txt"), std::ios::binary);
    for (const std::string& p : banc::dossier::paragraphes(h, ids, 1000000ULL, taille)) f << p << '\n';
  }
  return racine;
}

void BM_Campagne(benchmark::State& etat) {
  application::client_local::preparer_http();
  const std::uint64_t mo = static_cast<std::uint64_t>(etat.range(0));
  const std::filesystem::path racine =
      std::filesystem::temp_directory_path() / ("bench-campagne-" + std::to_string(::getpid()));
  dossier_de_prose(racine, mo);
  auto serveur = application::essais::ServeurModele::demarrer();
  if (!serveur) {
    etat.SkipWithError("faux service de modèle indisponible");
    return;
  }
  // Une personne sans genre ni douteuse pour chaque groupe : tout va en
  // table, relue par le lecteur du moteur.
  serveur->par_defaut(application::essais::Reponse::chat(
      R"({"identite": true, "ambigu": false, "categorie": "personne", "genre": null, "douteuses": []})"));
  for (auto _ : etat) {
    auto chrono = std::make_shared<Chronometre>();
    const auto debut = std::chrono::steady_clock::now();
    auto vue = application::campagne::inventorier(racine, serveur->endpoint(), "banc", std::nullopt, std::nullopt, 16,
                                                  nullptr, chrono);
    chrono->fermer();
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    if (!vue) {
      etat.SkipWithError(vue.error().phrase.c_str());
      break;
    }
    std::printf("\ncampagne sur %llu Mo de texte français, %u fichier(s), 16 appels en même temps\n",
                static_cast<unsigned long long>(mo), vue->fichiers);
    for (const auto& e : chrono->etapes) {
      std::printf("  %-40s %8.2f s   pic %8.1f Mio\n", e.nom.c_str(), e.secondes, static_cast<double>(e.pic_kio) / 1024.0);
    }
    std::printf("  %-40s %8.2f s\n", "total", total);
    std::printf("  appels au modèle : %u ; écartées à la moisson : %u ; identités en table : %u ; à vérifier : %zu\n\n",
                vue->groupes, vue->ecartees_moisson, vue->identites, vue->a_verifier.size());
    for (std::size_t i = 0; i < chrono->etapes.size(); ++i) {
      etat.counters["etape" + std::to_string(i + 1) + "_s"] = chrono->etapes[i].secondes;
      etat.counters["etape" + std::to_string(i + 1) + "_pic_Mio"] =
          static_cast<double>(chrono->etapes[i].pic_kio) / 1024.0;
    }
    etat.counters["appels"] = vue->groupes;
  }
  std::error_code ec;
  std::filesystem::remove_all(racine, ec);
}

}  // namespace

BENCHMARK(BM_Campagne)->Arg(50)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_Moisson)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Regroupement)->Arg(1000)->Arg(5000)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();

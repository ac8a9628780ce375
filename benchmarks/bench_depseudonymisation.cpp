// Débit du rendu des noms réels d'une copie revenue de 1 puis 10 Mo, avec
// 5 000 paires et une table de 5 000 entrées : la passe des paires, celle
// des identités (carte déjà faite), puis le document en clair entier (carte
// comprise). Le débit doit rester le même d'une taille à l'autre : le temps
// croît comme le texte. Le texte mêle des mots français, des pseudonymes
// complets, des noms et prénoms seuls (parfois en capitales), des jetons
// qui contiennent « @ » et des codes de table ; tout est engendré ici, de
// façon déterministe.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alea.hpp"
#include "depseudonymisation.hpp"

namespace {

using namespace pseudonymisation;
namespace d = pseudonymisation::depseudonymisation;
namespace m = pseudonymisation::modele;

// Shared by the table and by the text: codes run from P1 to P5000, and texte_de draws its codes
// from the same range, so a drawn code has an entry in the table.
constexpr std::size_t kEntrees = 5000;

using banc::suivant;
using banc::choisir;

constexpr std::string_view kMots[] = {
    "le", "la", "les", "de", "des", "et", "à", "un", "une", "pour", "sur", "avec", "que", "qui", "est", "a",
    "réunion", "dossier", "comité", "direction", "projet", "contrat", "client", "rapport", "audience", "tribunal",
    "décision", "témoin", "avocat", "procès-verbal", "convention", "société", "service", "équipe", "budget",
    "transport", "urbain", "marché", "collaborateur", "directrice", "mission", "formation", "qualité", "réponse",
    "facture", "paiement", "retard", "livraison", "commande", "devis", "accord", "aujourd’hui", "peut-être",
    "Paris", "Lyon", "Nantes", "janvier", "lundi", "M.", "Mme", "n°", "12", "2024", "€", "«", "»", "—", "…",
    "garçon", "façade", "œuvre", "cœur", "famille", "maison", "travail", "temps", "jour", "chose", "monde",
};

constexpr std::string_view kPrenoms[] = {
    "Basile", "Colette", "Aurèle", "Émile", "Sarah", "Hugo", "Inès", "Odile", "Urbain", "Léa", "Marcel", "Yvette",
    "Gaspard", "Hortense", "Ambroise", "Clémence", "Firmin", "Josiane", "Lucien", "Mireille", "Octave", "Rosine",
};
// Surnames are built as start + middle + end, so at most 20 × 10 × 16 = 3,200 differ. With 5,000
// entries some surnames must repeat, and nothing removes duplicates, so one surname can stand for
// several real people.
constexpr std::string_view kDebuts[] = {"Car", "Dela", "Vas", "Gar", "Fon", "Quil", "Mar", "Ro", "Che", "Ma",
                                        "Bou", "Lam", "Ri", "Fau", "Ger", "Pe", "Bar", "Col", "Vil", "Mer"};
constexpr std::string_view kMilieux[] = {"", "bon", "ri", "la", "bo", "ti", "ve", "me", "ra", "lo"};
constexpr std::string_view kFins[] = {"nel", "tour", "seur", "nier", "taine", "liec", "chal", "ssel",
                                      "valier", "chand", "det", "ssier", "card", "mont", "geon", "quet"};

struct Jeu {
  m::TableCorrespondance table;
  std::vector<d::PaireReversible> paires;
  std::vector<std::string> surfaces;  // ce qu'une copie peut porter
};

// Built once, on the first call, from a fixed seed; later calls return the same object, so the
// passes and the text share one set of names.
const Jeu& jeu() {
  static const Jeu j = [] {
    Jeu jeu;
    jeu.table.dossier = "dossier-local";
    std::uint64_t alea = 0x5DEECE66DULL;
    for (std::size_t k = 0; k < kEntrees; ++k) {
      m::EntreeCorrespondance e;
      e.code = "P" + std::to_string(k + 1);
      const std::string prenom(choisir(alea, kPrenoms));
      const std::string nom =
          std::string(choisir(alea, kDebuts)) + std::string(choisir(alea, kMilieux)) + std::string(choisir(alea, kFins));
      const std::string reel = "Réel" + std::to_string(k) + " Personne" + std::to_string(k);
      e.formes_reelles = {reel};
      e.pseudonyme = m::Zozudanyme{m::Zozudanyme::Personne{prenom, nom}};
      const std::string complet = prenom + " " + nom;
      // The pair reads e.code here, before e is moved into the table below.
      jeu.paires.push_back({complet, reel, e.code});
      // Full name and bare surname go in side by side, so a uniform draw from surfaces gives
      // either form equally often.
      jeu.surfaces.push_back(complet);
      jeu.surfaces.push_back(nom);
      jeu.table.entrees.push_back(std::move(e));
    }
    // Number pairs added to the 5,000 names. The left side stays unique over the 200 (k = 5 gives
    // "15 10", k = 95 gives "15 11"), while the right side repeats every 90. They are not put in
    // surfaces, so texte_de does not draw them.
    for (std::size_t k = 0; k < 200; ++k) {
      jeu.paires.push_back({"01 99 00 " + std::to_string(10 + k % 90) + " " + std::to_string(10 + k / 90),
                            "06 11 22 33 " + std::to_string(10 + k % 90), "tel"});
    }
    return jeu;
  }();
  return j;
}

// The seed is the same for both sizes, so the shorter text is a prefix of the longer one and the
// mix does not change with size. The result can exceed `octets` by the last word and its
// separator; the extra 128 bytes reserved cover that.
std::string texte_de(std::size_t octets) {
  const Jeu& j = jeu();
  std::uint64_t alea = 0x9E3779B97F4A7C15ULL;
  std::string t;
  t.reserve(octets + 128);
  std::size_t mots = 0;
  while (t.size() < octets) {
    // Out of 100: 0 to 5 a surface, 6 a first name, 7 a token with "@", 8 a table code, the other
    // 91 an ordinary word.
    const std::uint64_t tirage = suivant(alea) % 100;
    if (tirage < 6) {
      std::string s = j.surfaces[suivant(alea) % j.surfaces.size()];
      if (tirage == 0) {
        // Only ASCII letters change; the bytes of accented letters fall outside the range, so
        // "Inès" becomes "INèS".
        for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      }
      t += s;
    } else if (tirage < 7) {
      t += choisir(alea, kPrenoms);
    } else if (tirage < 8) {
      t += "x.y@exemple.fr";
    } else if (tirage < 9) {
      t += "P" + std::to_string(suivant(alea) % kEntrees + 1);
    } else {
      t += choisir(alea, kMots);
    }
    t += (++mots % 17 == 0) ? ".\n" : " ";
  }
  return t;
}

// Both texts are built on the first call, whichever size is asked for, and live until the program
// ends, so callers can hold the reference. Callers fetch it before their timed loop.
const std::string& texte(std::size_t mo) {
  static const std::string un = texte_de(1u << 20);
  static const std::string dix = texte_de(10u << 20);
  return mo == 1 ? un : dix;
}

void BM_PasseDesPaires(benchmark::State& etat) {
  const std::string& t = texte(static_cast<std::size_t>(etat.range(0)));
  for (auto _ : etat) benchmark::DoNotOptimize(d::appliquer_paires(t, jeu().paires));
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * t.size()));
}

void BM_PasseDesIdentites(benchmark::State& etat) {
  const std::string& t = texte(static_cast<std::size_t>(etat.range(0)));
  d::RapportDepseudonymisation rapport;
  // Built outside the loop so that only the replacement pass is timed.
  const d::CarteInverse carte = d::carte_inverse(jeu().table.entrees, rapport);
  for (auto _ : etat) benchmark::DoNotOptimize(d::rendre_identites(t, carte, rapport));
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * t.size()));
  etat.counters["surfaces"] = static_cast<double>(carte.size());
}

void BM_DocumentEnClair(benchmark::State& etat) {
  const std::string& t = texte(static_cast<std::size_t>(etat.range(0)));
  std::uint64_t rendues = 0;
  for (auto _ : etat) {
    const d::DocumentEnClair doc = d::document_en_clair_avec_paires(t, jeu().table, jeu().paires);
    // Overwritten at each iteration: the counter gives the total for one document, not a sum over
    // the run.
    rendues = doc.rapport.total_rendues();
    benchmark::DoNotOptimize(doc.texte.data());
  }
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations() * t.size()));
  etat.counters["rendues"] = static_cast<double>(rendues);
}

// The report is new at each iteration, so no run starts from the counts of another.
void BM_CarteInverse(benchmark::State& etat) {
  for (auto _ : etat) {
    d::RapportDepseudonymisation rapport;
    benchmark::DoNotOptimize(d::carte_inverse(jeu().table.entrees, rapport));
  }
}

BENCHMARK(BM_PasseDesPaires)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasseDesIdentites)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DocumentEnClair)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);
// No size argument: the map depends on the table alone, not on the text.
BENCHMARK(BM_CarteInverse)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

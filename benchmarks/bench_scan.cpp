// Débit du balayage résiduel sur un texte pseudonymisé de plus de 10 Mo,
// avec des tables de 0, 100, 1 000 et 5 000 identités, et coût de
// construction de l'index. Tables et texte sont engendrés ici, de façon
// déterministe : prose française, pseudonymes, quelques identifiants de
// substitution et, rarement, un reste réel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "alea.hpp"
#include "modele/table.hpp"
#include "scan.hpp"

namespace m = pseudonymisation::modele;
namespace s = pseudonymisation::scan;

namespace {

using banc::suivant;

constexpr std::string_view kPrenoms[] = {
    "Jean", "Marie", "Pierre", "Anne", "Luc", "Sophie", "Michel", "Isabelle", "Philippe", "Nathalie",
    "Alain", "Catherine", "Éric", "Françoise", "Hélène", "Jérôme", "Céline", "François", "Élodie", "Laurent",
    "Sylvie", "Thierry", "Valérie", "Olivier", "Sandrine", "Nicolas", "Aurélie", "Stéphane", "Julie", "Yves",
    "Agnès", "Bruno", "Chantal", "Denis", "Émilie", "Gérard", "Inès", "Joël", "Karine", "Lionel",
    "Mathilde", "Noël", "Odile", "Pascal", "Régine", "Serge", "Thérèse", "Vincent", "Xavier", "Zoé",
};
constexpr std::string_view kDebutsNom[] = {"Ber", "Mar", "Du", "Le", "Ro", "Gau", "Fon", "Ma", "Che", "Pe",
                                           "Tis", "La", "Bou", "Mor", "Ri", "Van", "Gi", "Cas", "Al", "Vi"};
constexpr std::string_view kMilieuxNom[] = {"ran", "tin", "pont", "vel", "chard", "lier",
                                            "nier", "det", "bert", "gnon", "zac", "mont"};
// The empty ending comes first, so the first 240 names (20 beginnings by 12 middles) have two
// pieces only.
constexpr std::string_view kFinsNom[] = {"", "eau", "ier", "et", "ot", "in", "and"};
constexpr std::string_view kSecteurs[] = {"Conseil", "Industries", "Transports", "Bâtiment", "Santé", "Services"};

// Pseudonymes pris dans d'autres réserves, comme le tirage le fait.
constexpr std::string_view kPrenomsFictifs[] = {"Camille", "Maël", "Loïc", "Gwenaëlle", "Yannick", "Soizic",
                                                "Erwan", "Nolwenn", "Tanguy", "Katell", "Ronan", "Enora"};
constexpr std::string_view kNomsFictifs[] = {"Keravel", "Le Gall", "Quéméner", "Tréguier", "Pennec", "Kerbrat",
                                             "Guivarc'h", "Le Moal", "Postic", "Riou", "Tanguy", "Le Bihan"};

// Accents, the œ ligature, hyphens and both apostrophes, straight and typographic, are mixed on
// purpose of coverage: the scan meets multi-byte characters and compound words, not just ASCII.
constexpr std::string_view kMots[] = {
    "le", "la", "les", "des", "une", "un", "et", "à", "de", "du", "dans", "pour", "sur", "avec", "par",
    "été", "très", "où", "déjà", "après", "être", "même", "général", "société", "réunion", "procès-verbal",
    "comité", "dossier", "tribunal", "décision", "témoin", "façade", "reçu", "œuvre", "mère", "frère",
    "aujourd’hui", "l’avocat", "qu’il", "jusqu’à", "c’est-à-dire", "l'audience", "d'après", "rue",
    "boulevard", "contrat", "signature", "audience", "cabinet", "convention", "article", "alinéa",
    "paiement", "facture", "échéance", "salarié", "employeur", "licenciement", "indemnité", "préavis",
    "courrier", "demande", "réponse", "mois", "année", "semaine", "projet", "rapport", "analyse",
    "conclusion", "expertise", "assurance", "sinistre", "dommage", "responsabilité", "justificatif",
};

// The index is read as a mixed-radix number: beginning first, then middle, then ending. For i =
// 260, 260 % 20 = 0 gives "Ber", 13 % 12 = 1 gives "tin" and 260 / 240 = 1 gives "eau", hence
// "Bertineau". The 20 × 12 × 7 = 1,680 combinations then start again, so in the table of 5,000
// several entries share a surname.
std::string nom_reel(std::size_t i) {
  const std::size_t nd = std::size(kDebutsNom), nm = std::size(kMilieuxNom), nf = std::size(kFinsNom);
  return std::string(kDebutsNom[i % nd]) + std::string(kMilieuxNom[(i / nd) % nm]) +
         std::string(kFinsNom[(i / (nd * nm)) % nf]);
}

// The seed is fixed and the draws follow entry order, so a given nb yields the same table on each
// run, and a smaller table is the beginning of a larger one. With nb at zero, the table has no
// entries.
m::TableCorrespondance table_de(std::size_t nb) {
  m::TableCorrespondance t;
  t.dossier = "dossier-local";
  std::uint64_t etat = 0x5DEECE66Dull;
  for (std::size_t i = 0; i < nb; ++i) {
    m::EntreeCorrespondance e;
    const std::string nom = nom_reel(i);
    // One entry in five is an organisation: i = 4, 9, 14 and so on. Codes share one numbering, so
    // P4 is followed by O5 and there is no P5.
    if (i % 5 == 4) {
      e.code = "O" + std::to_string(i + 1);
      e.categorie = m::CategorieCorrespondance::Organisation;
      const std::string_view secteur = kSecteurs[suivant(etat) % std::size(kSecteurs)];
      e.formes_reelles = {nom + " " + std::string(secteur), "Groupe " + nom, nom};
      // The sector is carried over unchanged from the real form; only the name part is replaced.
      e.pseudonyme = m::Zozudanyme{m::Zozudanyme::Organisation{
          std::string(kNomsFictifs[suivant(etat) % std::size(kNomsFictifs)]) + "or", std::string(secteur)}};
    } else {
      e.code = "P" + std::to_string(i + 1);
      const std::string_view prenom = kPrenoms[suivant(etat) % std::size(kPrenoms)];
      e.formes_reelles = {std::string(prenom) + " " + nom, nom, std::string(prenom.substr(0, 1)) + ". " + nom};
      // This applies to people only: i = 14 is a multiple of 7 but went to the organisation
      // branch. The surname stays among the real forms as well.
      if (i % 7 == 0) e.formes_douteuses = {nom};
      // Braces guarantee left-to-right evaluation, so the first name is drawn before the surname.
      // As plain function arguments, the two draws could happen in either order and the table
      // could differ between compilers.
      e.pseudonyme = m::Zozudanyme{m::Zozudanyme::Personne{
          std::string(kPrenomsFictifs[suivant(etat) % std::size(kPrenomsFictifs)]),
          std::string(kNomsFictifs[suivant(etat) % std::size(kNomsFictifs)])}};
    }
    t.entrees.push_back(std::move(e));
  }
  return t;
}

// Texte pseudonymisé : la prose, les pseudonymes à la place des noms, des
// substituts d'identifiants, et un reste réel tous les 20 000 mots environ.
const std::string& texte_pseudonymise() {
  // Built once, on the first call, then shared. The text does not depend on the table size, so the
  // runs of BM_Balayage differ only by their index.
  static const std::string texte = [] {
    std::string t;
    constexpr std::size_t kTaille = 10u << 20;
    t.reserve(kTaille + 512);
    std::uint64_t etat = 0x9E3779B97F4A7C15ull;
    while (t.size() < kTaille) {
      const std::size_t longueur = 8 + suivant(etat) % 16;
      for (std::size_t i = 0; i < longueur; ++i) {
        // Out of 1,000 values, 40 give a full pseudonym, 2 a phone number and 1 an e-mail address;
        // the other 957 go on to a second draw. Each branch consumes its own number of draws, so
        // changing a threshold or the order of the tests alters all the text that follows.
        const std::uint64_t tirage = suivant(etat) % 1000;
        if (tirage < 40) {
          t += kPrenomsFictifs[suivant(etat) % std::size(kPrenomsFictifs)];
          t += ' ';
          t += kNomsFictifs[suivant(etat) % std::size(kNomsFictifs)];
        } else if (tirage < 42) {
          t += "06 39 98 12 34";  // plage fictive : un substitut
        } else if (tirage < 43) {
          t += "contact@example.org";
        } else if (suivant(etat) % 20000 == 0) {
          // Staying below 100 keeps the name in each of the tables of 100, 1,000 and 5,000
          // entries, so the same leftovers can be looked for at those three sizes.
          t += nom_reel(suivant(etat) % 100);
        } else {
          t += kMots[suivant(etat) % std::size(kMots)];
        }
        t += (suivant(etat) % 12 == 0) ? ", " : " ";
      }
      t += ".\n";
    }
    return t;
  }();
  return texte;
}

std::map<std::size_t, s::IndexScan>& index_par_taille() {
  static std::map<std::size_t, s::IndexScan> index;
  return index;
}

// The index is built on the first request for a size and then reused, since the library may call a
// benchmark function several times while it settles the number of iterations. The returned
// reference stays valid when other sizes are added, because std::map does not move its elements.
// The cache has no lock: it relies on the benchmarks being registered without several threads.
const s::IndexScan& index_de(std::size_t nb) {
  auto& cache = index_par_taille();
  auto it = cache.find(nb);
  if (it == cache.end()) it = cache.emplace(nb, s::IndexScan::depuis_table(table_de(nb))).first;
  return it->second;
}

void BM_Balayage(benchmark::State& state) {
  const std::string& texte = texte_pseudonymise();
  const s::IndexScan& index = index_de(static_cast<std::size_t>(state.range(0)));
  std::size_t constats = 0;
  std::size_t codes = 0;
  for (auto _ : state) {
    auto r = index.scanner_avec_hotes(texte);
    constats = r.size();
    // Reset on each pass, so that the counter shows the codes of one scan and not the sum over all
    // iterations.
    codes = 0;
    for (const auto& c : r) codes += c.codes.size();
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * texte.size()));
  state.counters["constats"] = static_cast<double>(constats);
  state.counters["codes"] = static_cast<double>(codes);  // taille de la sortie
  state.counters["mots_indexes"] = static_cast<double>(index.mots.size());
  state.counters["replis"] = static_cast<double>(index.replies.size());
}
// Size 0 gives the cost of going through the text with an index built from an empty table, the
// baseline for the other three.
BENCHMARK(BM_Balayage)->Arg(0)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

void BM_ConstructionIndex(benchmark::State& state) {
  const m::TableCorrespondance table = table_de(static_cast<std::size_t>(state.range(0)));
  // The table is prepared outside the loop and the cache of index_de is bypassed, so each
  // iteration pays for a complete construction, and for destroying the temporary index too.
  for (auto _ : state) benchmark::DoNotOptimize(s::IndexScan::depuis_table(table));
}
BENCHMARK(BM_ConstructionIndex)->Arg(100)->Arg(1000)->Arg(5000)->Unit(benchmark::kMillisecond);

// Un pseudonyme candidat, comme le tirage en balaie des milliers.
void BM_BalayageCourt(benchmark::State& state) {
  const s::IndexScan& index = index_de(static_cast<std::size_t>(state.range(0)));
  // Both words come from the fictitious lists. The text is so short that the time mostly reflects
  // the fixed cost of a call, which is why no throughput is reported.
  const std::string candidat = "Gwenaëlle Quéméner";
  for (auto _ : state) benchmark::DoNotOptimize(index.scanner_avec_hotes(candidat));
}
BENCHMARK(BM_BalayageCourt)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

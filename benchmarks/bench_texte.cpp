// Débit des primitives de texte du gazetteer sur une prose française
// synthétique de quelques mégaoctets, engendrée ici de façon déterministe.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "alea.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"

namespace g = pseudonymisation::gazetteer;

namespace {

// Times key normalisation, phonetic coding and tokenisation on about 4 MiB of generated prose. The
// corpus is built once, on first use and outside the timing loops, then cut in several ways:
// sentences, windows of three tokens, and the words of the normalised key. The benchmarks read
// those pieces, so one primitive can be compared on one long input and on many short ones. The
// word list mixes accents, ligatures, both kinds of apostrophe, hyphens, capitals and symbols, so
// that the special cases of French text come up often.
constexpr std::string_view kMots[] = {
    "le", "la", "les", "des", "une", "un", "et", "à", "de", "du", "dans", "pour", "sur", "avec",
    "été", "très", "où", "déjà", "après", "être", "même", "général", "français", "société",
    "réunion", "procès-verbal", "comité", "dossier", "tribunal", "décision", "témoin", "garçon",
    "façade", "reçu", "œuvre", "cœur", "sœur", "Noël", "naïve", "mère", "frère", "rendez-vous",
    "aujourd’hui", "l’avocat", "d’Artagnan", "qu’il", "jusqu’à", "c’est-à-dire", "s’est",
    "n’a", "l'audience", "d'après", "Jean-Pierre", "Marie-Hélène", "François", "Élise",
    "Dupont", "Lefèvre", "Chevalier", "Gauthier", "Mercier", "Moreau", "Saint-Étienne",
    "Besançon", "Orléans", "Nîmes", "ÉTAT", "CONVENTION", "SARL", "Me", "M.", "Mme",
    "rue", "boulevard", "12", "1er", "n°", "2024", "€", "«", "»", "—", "…",
};

using banc::suivant;

// phrases and fenetres are views into texte, so a Corpus must not be copied. Returning it from the
// builder works because a text this long lives on the heap and a move hands over the same buffer.
// mots_de_cle owns its strings, as the key they come from is a local variable.
struct Corpus {
  std::string texte;
  std::vector<std::string_view> phrases;
  std::vector<std::string_view> fenetres;  // trois jetons consécutifs, comme la recherche de mentions
  std::vector<std::string> mots_de_cle;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus k;
    std::uint64_t etat = 0x9E3779B97F4A7C15ull;
    constexpr std::size_t kTaille = 4u << 20;
    k.texte.reserve(kTaille + 256);
    std::vector<std::size_t> debuts;
    while (k.texte.size() < kTaille) {
      debuts.push_back(k.texte.size());
      const std::size_t longueur = 8 + suivant(etat) % 14;
      for (std::size_t i = 0; i < longueur; ++i) {
        std::string_view mot = kMots[suivant(etat) % std::size(kMots)];
        // Capitalises an ASCII first letter by subtracting 32, then drops it from the view to
        // avoid writing it twice. A word starting with an accented letter, such as été, keeps its
        // lower case.
        if (i == 0 && mot[0] >= 'a' && mot[0] <= 'z') {
          k.texte.push_back(static_cast<char>(mot[0] - 32));
          mot.remove_prefix(1);
        }
        k.texte += mot;
        const auto tirage = suivant(etat) % 20;
        // Each of the three separators ends with a space; the next step depends on it.
        k.texte += tirage == 0 ? ", " : tirage == 1 ? " ; " : " ";
      }
      // Replaces the trailing space with the full stop: "le dossier " becomes "le dossier.", and a
      // final comma gives "dossier,.".
      k.texte.back() = '.';
      k.texte += suivant(etat) % 5 == 0 ? "\n" : " ";
    }
    // Adds the end of the text as a last bound, so that the final sentence is cut like the others.
    debuts.push_back(k.texte.size());
    const std::string_view vue = k.texte;
    for (std::size_t i = 0; i + 1 < debuts.size(); ++i) {
      k.phrases.push_back(vue.substr(debuts[i], debuts[i + 1] - debuts[i]));
    }
    const auto jetons = g::jetons_avec_offsets(vue);
    // Written as i + 3 <= size because size - 3 would wrap around with fewer than three tokens. n
    // tokens give n - 2 overlapping windows, and a window may straddle two sentences.
    for (std::size_t i = 0; i + 3 <= jetons.size(); ++i) {
      k.fenetres.push_back(vue.substr(jetons[i].debut_octet, jetons[i + 2].fin_octet - jetons[i].debut_octet));
    }
    const std::string cle = g::normaliser_agressif(vue);
    std::size_t debut = 0;
    // For "le dossier", the space at 2 yields "le" and debut moves to 3; no space is left, so fin
    // becomes 10 and "dossier" closes the loop.
    while (debut < cle.size()) {
      std::size_t fin = cle.find(' ', debut);
      if (fin == std::string::npos) fin = cle.size();
      k.mots_de_cle.emplace_back(cle.substr(debut, fin - debut));
      debut = fin + 1;
    }
    return k;
  }();
  return c;
}

// Sums the sizes of the pieces really handed to the primitive, which for overlapping windows
// exceeds the size of the text.
template <typename Morceaux>
std::int64_t octets(const Morceaux& morceaux) {
  std::int64_t n = 0;
  for (const auto& m : morceaux) n += static_cast<std::int64_t>(m.size());
  return n;
}

void BM_NormaliserAgressif_Texte(benchmark::State& etat) {
  const auto& c = corpus();
  for (auto _ : etat) benchmark::DoNotOptimize(g::normaliser_agressif(c.texte));
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(c.texte.size()));
}
BENCHMARK(BM_NormaliserAgressif_Texte)->Unit(benchmark::kMillisecond);

// The sentences cover the whole text without overlap, so the bytes equal those of the previous
// benchmark and the gap in rate comes from cutting the work into many calls.
void BM_NormaliserAgressif_Phrases(benchmark::State& etat) {
  const auto& c = corpus();
  for (auto _ : etat) {
    for (std::string_view p : c.phrases) benchmark::DoNotOptimize(g::normaliser_agressif(p));
  }
  etat.SetBytesProcessed(etat.iterations() * octets(c.phrases));
  etat.SetItemsProcessed(etat.iterations() * static_cast<std::int64_t>(c.phrases.size()));
}
BENCHMARK(BM_NormaliserAgressif_Phrases)->Unit(benchmark::kMillisecond);

// Bytes shared by neighbouring windows are counted once per window, as they are normalised again
// each time.
void BM_NormaliserAgressif_FenetresDeTroisJetons(benchmark::State& etat) {
  const auto& c = corpus();
  for (auto _ : etat) {
    for (std::string_view f : c.fenetres) benchmark::DoNotOptimize(g::normaliser_agressif(f));
  }
  etat.SetBytesProcessed(etat.iterations() * octets(c.fenetres));
  etat.SetItemsProcessed(etat.iterations() * static_cast<std::int64_t>(c.fenetres.size()));
}
BENCHMARK(BM_NormaliserAgressif_FenetresDeTroisJetons)->Unit(benchmark::kMillisecond);

// Takes words already normalised, so the cost of normalising is not included.
void BM_CodePhonetique_MotsDeCle(benchmark::State& etat) {
  const auto& c = corpus();
  for (auto _ : etat) {
    for (const std::string& m : c.mots_de_cle) benchmark::DoNotOptimize(g::code_phonetique(m));
  }
  etat.SetBytesProcessed(etat.iterations() * octets(c.mots_de_cle));
  etat.SetItemsProcessed(etat.iterations() * static_cast<std::int64_t>(c.mots_de_cle.size()));
}
BENCHMARK(BM_CodePhonetique_MotsDeCle)->Unit(benchmark::kMillisecond);

void BM_JetonsAvecOffsets_Texte(benchmark::State& etat) {
  const auto& c = corpus();
  for (auto _ : etat) benchmark::DoNotOptimize(g::jetons_avec_offsets(c.texte));
  etat.SetBytesProcessed(etat.iterations() * static_cast<std::int64_t>(c.texte.size()));
}
BENCHMARK(BM_JetonsAvecOffsets_Texte)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

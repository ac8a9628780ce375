// Coût des livrables et de la relecture d'une copie revenue : DOCX coloré
// d'un texte de 10 Mo portant 5 000 substituts, PDF du même texte, et
// déballage des spans rouges d'une copie qui en porte un par nom (à plat,
// puis emboîtés, le seul cas où chaque déballage relit l'intérieur et où
// le budget de relecture arrête le déballage).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "alea.hpp"
#include "enveloppe/copie_retournee.hpp"
#include "enveloppe/livrable.hpp"

namespace e = pseudonymisation::enveloppe;
using pseudonymisation::modele::FormatSource;

namespace {

struct Corpus {
  std::string texte;
  std::vector<std::string> substituts;
};

const Corpus& corpus() {
  static const Corpus c = [] {
    Corpus c;
    for (int i = 0; i < 5000; ++i) c.substituts.push_back("Prénom" + std::to_string(i) + " Nom" + std::to_string(i % 97));
    std::uint64_t etat = 88172645463325252ull;
    while (c.texte.size() < 10'000'000) {
      banc::suivant(etat);
      c.texte += "Le dossier de l'été a été revu par ";
      c.texte += c.substituts[etat % c.substituts.size()];
      c.texte += (etat & 7) == 0 ? ".\n" : ", puis ";
    }
    return c;
  }();
  return c;
}

void BM_DocxColore10Mo(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    auto r = e::octets_du_livrable_colore(c.texte, FormatSource::docx, c.substituts);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.texte.size()));
}
BENCHMARK(BM_DocxColore10Mo)->Unit(benchmark::kMillisecond);

void BM_Pdf10Mo(benchmark::State& state) {
  const Corpus& c = corpus();
  for (auto _ : state) {
    auto r = e::octets_du_livrable_colore(c.texte, FormatSource::pdf, {});
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.texte.size()));
}
BENCHMARK(BM_Pdf10Mo)->Unit(benchmark::kMillisecond);

void BM_SpansRougesAPlat(benchmark::State& state) {
  std::string copie;
  while (copie.size() < 10'000'000) copie += "Réponse pour " + std::string(e::kSpanRougeOuvrant) + "Marie Dupont</span>, lue.\n";
  for (auto _ : state) benchmark::DoNotOptimize(e::retirer_coloration(copie));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copie.size()));
}
BENCHMARK(BM_SpansRougesAPlat)->Unit(benchmark::kMillisecond);

// Profondeur d'emboîtement en argument : le budget de relecture borne le coût.
void BM_SpansRougesEmboites(benchmark::State& state) {
  std::string copie;
  for (std::int64_t i = 0; i < state.range(0); ++i) copie += e::kSpanRougeOuvrant;
  copie += "Marie";
  for (std::int64_t i = 0; i < state.range(0); ++i) copie += "</span>";
  for (auto _ : state) benchmark::DoNotOptimize(e::retirer_coloration(copie));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * copie.size()));
}
BENCHMARK(BM_SpansRougesEmboites)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

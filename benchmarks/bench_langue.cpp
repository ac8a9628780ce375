// Barrière de langue sur un texte français de grande taille (jusqu'à la
// limite de 128 Mio d'une source) : débit en octets par seconde.
#include <benchmark/benchmark.h>

#include <string>

#include "langue.hpp"

namespace {

std::string texte_francais(std::size_t octets) {
  const std::string paragraphe =
      "Le rapport de la commission a été envoyé au conseil, qui doit répondre avant la fin "
      "du mois. Ce n'est pas la première fois que ses membres sont consultés : l'équipe "
      "d'Élodie Façonnet attend aujourd'hui leur réponse sur la rémunération des salariés.\n";
  std::string t;
  t.reserve(octets + paragraphe.size());
  while (t.size() < octets) t += paragraphe;
  return t;
}

void BM_ExigerFrancais(benchmark::State& etat) {
  const std::string texte = texte_francais(static_cast<std::size_t>(etat.range(0)));
  for (auto _ : etat) {
    benchmark::DoNotOptimize(pseudonymisation::langue::exiger_francais(texte));
  }
  etat.SetBytesProcessed(static_cast<int64_t>(etat.iterations()) * static_cast<int64_t>(texte.size()));
}

}  // namespace

BENCHMARK(BM_ExigerFrancais)->Arg(1 << 20)->Arg(128 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Tirage des pseudonymes : coût d'un tirage de table complète selon sa
// taille, du contrôle et d'un faux nom imposé, et capacité des viviers (le
// nombre de personnes de noms distincts qu'une table peut recevoir avant
// qu'un tirage échoue). Les formes réelles sont des noms synthétiques qui
// ne sonnent comme aucun membre des viviers.
#include <benchmark/benchmark.h>

#include <string>

#include "correspondance/changements.hpp"
#include "correspondance/controle.hpp"
#include "correspondance/pools.hpp"
#include "correspondance/tirage.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::correspondance;
using modele::CategorieCorrespondance;

// Mot synthétique distinct pour chaque i : « Bkz », « Dqv »…
std::string mot(std::size_t i) {
  static constexpr std::string_view kConsonnes = "bdfgkpqtvxz";
  std::string m;
  do {
    m += kConsonnes[i % kConsonnes.size()];
    i /= kConsonnes.size();
  } while (i > 0);
  m += "ux";
  m[0] = static_cast<char>(m[0] - 'a' + 'A');
  return m;
}

modele::TableCorrespondance table_synthetique(std::size_t n) {
  modele::TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = 0x46072594d295b83eULL;
  for (std::size_t i = 0; i < n; ++i) {
    modele::EntreeCorrespondance e;
    const bool organisation = i % 3 == 2;
    e.code = (organisation ? "O" : "P") + std::to_string(i + 1);
    e.categorie = organisation ? CategorieCorrespondance::Organisation : CategorieCorrespondance::Personne;
    e.formes_reelles = {organisation ? "Société " + mot(2 * i) : mot(2 * i + 1) + " " + mot(2 * i)};
    t.entrees.push_back(std::move(e));
  }
  return t;
}

void BM_TirerPseudonymes(benchmark::State& state) {
  const auto modele_table = table_synthetique(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto t = modele_table;
    if (!tirer_pseudonymes(t)) state.SkipWithError("tirage impossible");
    benchmark::DoNotOptimize(t);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TirerPseudonymes)->Arg(20)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_ControlerTirage(benchmark::State& state) {
  auto t = table_synthetique(static_cast<std::size_t>(state.range(0)));
  if (!tirer_pseudonymes(t)) std::abort();
  for (auto _ : state) benchmark::DoNotOptimize(controler_tirage(t));
}
BENCHMARK(BM_ControlerTirage)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

void BM_ImposerPseudonyme(benchmark::State& state) {
  auto t = table_synthetique(static_cast<std::size_t>(state.range(0)));
  if (!tirer_pseudonymes(t)) std::abort();
  for (auto _ : state) {
    auto copie = t;
    if (!imposer_pseudonyme(copie, "P1", "Honorine Quenteville")) state.SkipWithError("refus");
  }
}
BENCHMARK(BM_ImposerPseudonyme)->Arg(100)->Arg(300)->Unit(benchmark::kMicrosecond);

// Personnes de noms tous distincts ajoutées une à une jusqu'au premier échec.
void BM_CapaciteDesViviers(benchmark::State& state) {
  std::size_t capacite = 0;
  for (auto _ : state) {
    modele::TableCorrespondance t = table_synthetique(0);
    t.graine = 0x46072594d295b83eULL;
    for (std::size_t i = 0;; ++i) {
      modele::EntreeCorrespondance e;
      e.code = "P" + std::to_string(i + 1);
      e.formes_reelles = {mot(2 * i + 1) + " " + mot(2 * i)};
      t.entrees.push_back(std::move(e));
      if (!tirer_pseudonymes(t)) break;
    }
    capacite = t.entrees.size() - 1;
  }
  state.counters["personnes_tirees"] = static_cast<double>(capacite);
}
BENCHMARK(BM_CapaciteDesViviers)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

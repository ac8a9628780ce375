// Inventaire des identités : débit de la moisson des noms candidats sur de
// la prose française engendrée (10 et 50 Mo, textes des pièces joints comme
// le fait l'inventaire, chacun suivi d'une fin de ligne), et durée du
// regroupement des graphies pour 1 000 et 5 000 graphies distinctes.
//
// La moisson est linéaire : les deux débits doivent s'accorder. Le
// regroupement compare toutes les paires : sa durée croît comme le carré du
// nombre de graphies (vingt-cinq fois plus pour cinq fois plus de graphies).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "generateur_dossier.hpp"
#include "inventaire.hpp"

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

}  // namespace

BENCHMARK(BM_Moisson)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Regroupement)->Arg(1000)->Arg(5000)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();

// Débit de regex_fr::detecter sur un texte français ordinaire et sur des
// entrées hostiles : les analyseurs doivent rester linéaires.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "alea.hpp"
#include "regex_fr.hpp"

namespace {

// Only whole copies of motif are appended, so the result can pass taille by up to one motif less a
// byte, which the reserve covers: "fr." with taille 4 gives the 6 bytes "fr.fr.". The motif must
// not be empty, or the loop would never end.
std::string repeter(const std::string& motif, std::size_t taille) {
  std::string s;
  s.reserve(taille + motif.size());
  while (s.size() < taille) s += motif;
  return s;
}

std::string texte_francais(std::size_t taille) {
  return repeter(
      "Le conseil municipal s'est réuni le 12 mars sous la présidence de Mme Hélène Lefèvre. "
      "Après délibération, l'assemblée a approuvé à l'unanimité le budget prévisionnel de l'exercice, "
      "arrêté à 1 250 000 euros. Les pièces sont consultables en mairie ou sur www.mairie-exemple.fr ; "
      "pour toute question, écrire à secretariat@mairie-exemple.fr ou appeler le 01 23 45 67 89. "
      "Le prestataire retenu (SIRET 732 829 320 00074) sera réglé sur le compte "
      "FR76 3000 6000 0112 3456 7890 189. Dossier de M. Durand, NIR 1 85 05 78 006 084 91, à classer.\n",
      taille);
}

// Suites de 1 à 4 chiffres séparées d'une espace, tirées d'un générateur fixe.
std::string chiffres_et_espaces(std::size_t taille) {
  std::string s;
  s.reserve(taille + 8);
  std::uint64_t x = 0x9e3779b97f4a7c15ULL;
  while (s.size() < taille) {
    banc::suivant(x);
    // The low two bits of x set the group length and the digits come from bit 8 upwards, four bits
    // further each time. With x % 4 equal to 2, three digits are read at shifts 8, 12 and 16, then
    // a space closes the group.
    const int longueur = 1 + static_cast<int>(x % 4);
    for (int k = 0; k < longueur; ++k) s.push_back(static_cast<char>('0' + (x >> (8 + 4 * k)) % 10));
    s.push_back(' ');
  }
  return s;
}

// Chaque entrée est mesurée sur 1 et 4 Mio : un débit constant d'une
// taille à l'autre montre que le temps croît linéairement.
template <typename Fabrique>
void mesurer(benchmark::State& etat, Fabrique fabriquer) {
  // The text is built before the timed loop, so its generation does not count in the throughput.
  const std::string texte = fabriquer(static_cast<std::size_t>(etat.range(0)));
  for (auto _ : etat) {
    auto r = pseudonymisation::regex_fr::detecter(texte);
    benchmark::DoNotOptimize(r);
  }
  // The real length is used, not the requested one, because repeter may overshoot.
  etat.SetBytesProcessed(static_cast<std::int64_t>(etat.iterations()) * static_cast<std::int64_t>(texte.size()));
}

void BM_TexteFrancais(benchmark::State& e) { mesurer(e, texte_francais); }
void BM_ChiffresEtEspaces(benchmark::State& e) { mesurer(e, chiffres_et_espaces); }
void BM_PointsAlternes(benchmark::State& e) { mesurer(e, [](std::size_t n) { return repeter("a.", n); }); }
void BM_ArobasesAlternees(benchmark::State& e) { mesurer(e, [](std::size_t n) { return repeter("a@", n); }); }
void BM_UnEspaceUn(benchmark::State& e) { mesurer(e, [](std::size_t n) { return repeter("1 ", n); }); }
void BM_DomainesEnChaine(benchmark::State& e) { mesurer(e, [](std::size_t n) { return repeter("fr.", n); }); }
// Each "a.fr" is at once the domain of one address and the local part of the next.
void BM_AdressesEnChaine(benchmark::State& e) { mesurer(e, [](std::size_t n) { return repeter("a.fr@", n); }); }
void BM_OctetsEnChaine(benchmark::State& e) { mesurer(e, [](std::size_t n) { return repeter("1.", n); }); }
// A new "FR76" comes after only eight characters, so no candidate reaches the length of a French
// IBAN.
void BM_DebutsDIban(benchmark::State& e) { mesurer(e, [](std::size_t n) { return repeter("FR76 3000 ", n); }); }
// One unbroken run of digits, exactly n long, with no separator where an analyser could stop.
void BM_Zeros(benchmark::State& e) { mesurer(e, [](std::size_t n) { return std::string(n, '0'); }); }

// The two sizes are 1 and 4 MiB; the caller supplies the final semicolon.
#define MESURE(nom) BENCHMARK(nom)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond)
MESURE(BM_TexteFrancais);
MESURE(BM_ChiffresEtEspaces);
MESURE(BM_PointsAlternes);
MESURE(BM_ArobasesAlternees);
MESURE(BM_UnEspaceUn);
MESURE(BM_DomainesEnChaine);
MESURE(BM_AdressesEnChaine);
MESURE(BM_OctetsEnChaine);
MESURE(BM_DebutsDIban);
MESURE(BM_Zeros);

}  // namespace

BENCHMARK_MAIN();

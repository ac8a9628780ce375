/*
 * Builds the in-memory pools once from the embedded lists and serves them by reference. Each text
 * passes through `Membre::depuis`, which computes its normal form, then the sound code and initial
 * class from that form. `syllabes` then indexes the prefixes by class and assembles every prefix
 * with every suffix, so that draws only have to pick indices.
 */
#include "correspondance/pools.hpp"

#include <span>

#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"

namespace pseudonymisation::correspondance {

namespace {

std::vector<Membre> membres(std::span<const std::string_view> textes) {
  std::vector<Membre> liste;
  liste.reserve(textes.size());
  for (std::string_view t : textes) liste.push_back(Membre::depuis(t));
  return liste;
}

Candidat candidat_depuis(std::string texte) {
  Candidat c;
  c.normalise = gazetteer::normaliser_agressif(texte);
  c.phonetique = gazetteer::code_phonetique(c.normalise);
  // Moved last: the normal form above still reads `texte`.
  c.texte = std::move(texte);
  return c;
}

Syllabes syllabes(std::span<const std::string_view> prefixes, std::span<const std::string_view> suffixes) {
  Syllabes s;
  s.prefixes = membres(prefixes);
  s.suffixes = membres(suffixes);
  for (std::size_t i = 0; i < s.prefixes.size(); ++i) {
    // Each prefix enters the free class, and its own class too if it has one: « Bel » goes into
    // lists 2 and 1, « Aub » into 2 and 0.
    s.eligibles[kClasseLibre].push_back(i);
    const std::uint8_t classe = s.prefixes[i].classe_initiale;
    if (classe != kClasseLibre) s.eligibles[classe].push_back(i);
  }
  for (auto& liste : s.eligibles) {
    if (liste.empty()) liste = s.eligibles[kClasseLibre];
  }
  // `combinaison` relies on this nesting, prefix outside and suffix inside: for persons, prefix 1
  // and suffix 2 give index 1 * 14 + 2 = 16, « Breaubert ». Swapping the loops would return other
  // names.
  s.combinaisons.reserve(s.prefixes.size() * s.suffixes.size());
  for (const Membre& p : s.prefixes) {
    for (const Membre& x : s.suffixes) s.combinaisons.push_back(candidat_depuis(p.texte + x.texte));
  }
  return s;
}

Pools construire() {
  Pools p;
  p.prenoms_feminins = membres(kPrenomsFeminins);
  p.prenoms_masculins = membres(kPrenomsMasculins);
  p.patronymes = membres(kPatronymes);
  p.organisations = membres(kOrganisations);
  p.prenoms_tous = p.prenoms_feminins;
  p.prenoms_tous.insert(p.prenoms_tous.end(), p.prenoms_masculins.begin(), p.prenoms_masculins.end());
  p.syllabes_personne = syllabes(kPrefixesPersonne, kSuffixesPersonne);
  p.syllabes_organisation = syllabes(kPrefixesOrganisation, kSuffixesOrganisation);
  p.secteurs = membres(kSecteurs);
  return p;
}

}  // namespace

std::uint8_t classe_initiale_normalisee(std::string_view normalise) {
  if (normalise.empty()) return kClasseLibre;
  switch (normalise.front()) {
    case 'a': case 'e': case 'h': case 'i': case 'o': case 'u':
      return kClasseVoyelle;
    default:
      return kClasseConsonne;
  }
}

std::uint8_t classe_initiale(std::string_view texte) {
  return classe_initiale_normalisee(gazetteer::normaliser_agressif(texte));
}

Membre Membre::depuis(std::string_view texte) {
  Membre m;
  m.normalise = gazetteer::normaliser_agressif(texte);
  m.phonetique = gazetteer::code_phonetique(m.normalise);
  m.texte = std::string(texte);
  m.classe_initiale = classe_initiale_normalisee(m.normalise);
  return m;
}

const Pools& pools() {
  static const Pools kPools = construire();
  return kPools;
}

}  // namespace pseudonymisation::correspondance

// Outils partagés des tests de la table : entrées, pseudonymes et tables
// écrits en une ligne.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "correspondance/pools.hpp"
#include "modele/table.hpp"

namespace essais {

using pseudonymisation::modele::CategorieCorrespondance;
using pseudonymisation::modele::EntreeCorrespondance;
using pseudonymisation::modele::Genre;
using pseudonymisation::modele::ModeSubstituts;
using pseudonymisation::modele::TableCorrespondance;
using pseudonymisation::modele::Zozudanyme;

// The entry comes back without a pseudonym, so a draw must fill it unless avec sets one first. An
// empty list of forms is accepted: it leaves the draw no real initials to match.
inline EntreeCorrespondance personne(std::string code, std::vector<std::string> formes, Genre genre = Genre::Inconnu) {
  EntreeCorrespondance e;
  e.code = std::move(code);
  e.categorie = CategorieCorrespondance::Personne;
  e.genre = genre;
  e.formes_reelles = std::move(formes);
  return e;
}

// The sector is free text, not a pool member: the draw turns "Conseil juridique" into the suffix
// "Conseil", while "IT" or no sector leaves the suffix to chance.
inline EntreeCorrespondance organisation(std::string code, std::vector<std::string> formes,
                                         std::optional<std::string> secteur = std::nullopt) {
  EntreeCorrespondance e;
  e.code = std::move(code);
  e.categorie = CategorieCorrespondance::Organisation;
  e.formes_reelles = std::move(formes);
  e.secteur = std::move(secteur);
  return e;
}

inline Zozudanyme faux_personne(std::string prenom, std::string nom) {
  return Zozudanyme{Zozudanyme::Personne{std::move(prenom), std::move(nom)}};
}
inline Zozudanyme faux_organisation(std::string racine, std::string suffixe) {
  return Zozudanyme{Zozudanyme::Organisation{std::move(racine), std::move(suffixe)}};
}
inline Zozudanyme etiquette(std::string texte) { return Zozudanyme{Zozudanyme::Jeton{std::move(texte)}}; }

// Entries drawn later must avoid a pseudonym set here: once P9 holds "Sarzau", P2 can no longer
// receive "Sarzeau". In realistic mode, family alignment may still change the held surname.
inline EntreeCorrespondance avec(EntreeCorrespondance e, Zozudanyme pseudonyme) {
  e.pseudonyme = std::move(pseudonyme);
  return e;
}

// Graine du dossier « dossier-local » : les 16 premiers chiffres
// hexadécimaux de son SHA-256.
inline constexpr std::uint64_t kGraineDossierLocal = 0x46072594d295b83eULL;

// The folder name and the seed go together: change one without the other and the seed no longer
// matches the folder's hash. The frozen names of the draw tests depend on this seed.
inline TableCorrespondance table_de(std::vector<EntreeCorrespondance> entrees,
                                    ModeSubstituts mode = ModeSubstituts::Realistes) {
  TableCorrespondance t;
  t.dossier = "dossier-local";
  t.graine = kGraineDossierLocal;
  t.mode = mode;
  t.entrees = std::move(entrees);
  return t;
}

// Une forme réelle qui porte chaque racine d'organisation que les trois
// passes du tirage peuvent proposer (membres, assemblages, assemblages
// doublés) : plus aucune organisation n'est tirable sous elle.
inline std::string toutes_les_racines_d_organisation() {
  const auto& p = pseudonymisation::correspondance::pools();
  const auto& s = p.syllabes_organisation;
  std::string tout;
  // The trailing space keeps each root a separate word of the form, since sounds are forbidden
  // word by word.
  for (const auto& m : p.organisations) tout += m.texte + " ";
  for (const auto& c : s.combinaisons) tout += c.texte + " ";
  for (const auto& c : s.combinaisons) {
    for (const auto& second : s.prefixes) {
      std::string bas = second.texte;
      // Only an ASCII capital is lowered, so that the second prefix sits inside the word:
      // "Zelyria" followed by "Al" starts "Zelyrial", then takes each suffix in turn.
      if (!bas.empty() && bas.front() >= 'A' && bas.front() <= 'Z') bas.front() = static_cast<char>(bas.front() - 'A' + 'a');
      for (const auto& x : s.suffixes) tout += c.texte + bas + x.texte + " ";
    }
  }
  return tout;
}

// Gives one string per entry, with a dash where no pseudonym is set, so positions match those of
// t.entrees.
inline std::vector<std::string> complets(const TableCorrespondance& t) {
  std::vector<std::string> v;
  for (const auto& e : t.entrees) v.push_back(e.pseudonyme ? e.pseudonyme->complet() : std::string("—"));
  return v;
}

}  // namespace essais

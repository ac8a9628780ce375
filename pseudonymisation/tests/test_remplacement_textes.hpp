// Table et outils partagés des tests de la substitution et des paires.
#pragma once

#include <string>
#include <vector>

#include "remplacement.hpp"
#include "test_correspondance_outils.hpp"
#include "unicode.hpp"

namespace essais {

using pseudonymisation::modele::FormeContestee;

// Personnes, organisations, un nom de famille porté par deux personnes aux
// faux noms distincts (Martin : non résolu), un autre aligné (Morel), une
// forme contestée (Lefort), une personne connue par deux formes d'un mot.
inline TableCorrespondance table_essai(ModeSubstituts mode = ModeSubstituts::Realistes) {
  const bool codes = mode == ModeSubstituts::Codes;
  auto p = [&](std::string code, std::vector<std::string> formes, std::string prenom, std::string nom, int n) {
    return avec(personne(std::move(code), std::move(formes)),
                codes ? etiquette("[PERSONNE_" + std::to_string(n) + "]") : faux_personne(prenom, nom));
  };
  auto o = [&](std::string code, std::vector<std::string> formes, std::string racine, std::string suffixe, int n) {
    return avec(organisation(std::move(code), std::move(formes)),
                codes ? etiquette("[ORGANISATION_" + std::to_string(n) + "]") : faux_organisation(racine, suffixe));
  };
  TableCorrespondance t = table_de(
      {
          p("P1", {"Jean Dupont"}, "Basile", "Carbonnel", 1),
          p("P2", {"Marie Lefèvre"}, "Colette", "Delatour", 2),
          o("O1", {"Banque Lambert"}, "Ravel", "Conseil", 1),
          p("P3", {"Paul Martin"}, "Aurèle", "Vasseur", 3),
          p("P4", {"Luc Martin"}, "Émile", "Garnier", 4),
          p("P5", {"Anne Morel"}, "Sarah", "Fontaine", 5),
          p("P6", {"Louis Morel"}, "Hugo", "Fontaine", 6),
          p("P7", {"Zoé Berthelot"}, "Inès", "Quilliec", 7),
          p("P8", {"Yann", "Kerhervé"}, "Odile", "Marchal", 8),
          o("O2", {"Atelier Boisseau"}, "Cobalt", "Studio", 2),
      },
      mode);
  t.formes_contestees.push_back(FormeContestee{"Lefort", {"P2", "P1"}});
  return t;
}

inline std::vector<pseudonymisation::remplacement::Frontiere> un_segment(const std::string& texte) {
  return {{0, pseudonymisation::unicode::nombre_scalaires(texte)}};
}

}  // namespace essais

// Substitution des mentions et des identifiants directs d'un texte.
//
// pseudonymiser_avec_frontieres_arbitrees cherche, segment par segment, les
// mentions des identités de la table (le juge éventuel tranche les
// douteuses) et les identifiants directs, puis écrit chacun remplacé par son
// substitut et consigne chaque remplacement avec ses portées source et
// pseudonymisée. Rien n'est remplacé à cheval sur deux segments : un
// identifiant qu'aucun segment ne contient est signalé, jamais remplacé.
// Un nom qui chevauche un identifiant est remplacé avec lui, d'un seul
// substitut d'identifiant qui couvre les deux.
//
// L'état du dossier (substituts.hpp) passe d'un document à l'autre ; un
// appel qui échoue le laisse tel qu'il était. Toutes les positions sont en
// caractères, fin exclue ; une position au-delà du texte en désigne la fin.
// Aucun effet hors des appels faits au juge.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arbitre.hpp"
#include "erreur.hpp"
#include "gazetteer/index.hpp"
#include "hotes.hpp"
#include "modele/echanges.hpp"
#include "modele/table.hpp"
#include "remplacement/substituts.hpp"
#include "scan/index.hpp"

namespace pseudonymisation::remplacement {

using modele::Remplacement;
using modele::TexteZozudanymise;

// Portée d'un segment dans le texte source.
using Frontiere = modele::Portee;

Resultat<TexteZozudanymise> pseudonymiser_avec_frontieres_arbitrees(
    std::string_view texte, const std::vector<Frontiere>& frontieres, const TableCorrespondance& table,
    const gazetteer::SeuilsGazetteer& seuils, const scan::IndexScan& index, const std::set<std::string>& brides,
    const arbitre::ArbitreContextuel* arbitre, const hotes::DecisionsHotes* decisions_hotes,
    EtatSubstitutionDossier& etat);

// Un document seul : un état neuf, jeté après l'appel.
Resultat<TexteZozudanymise> pseudonymiser_avec_frontieres_arbitrees(
    std::string_view texte, const std::vector<Frontiere>& frontieres, const TableCorrespondance& table,
    const gazetteer::SeuilsGazetteer& seuils, const scan::IndexScan& index, const std::set<std::string>& brides,
    const arbitre::ArbitreContextuel* arbitre, const hotes::DecisionsHotes* decisions_hotes);

// Les remplacements d'un texte triés par début source ; passe d'une portée
// source à la portée correspondante du texte pseudonymisé.
class CarteOffsets {
 public:
  static CarteOffsets nouvelle(std::vector<Remplacement> remplacements);

  // Une portée coupée dans un remplacement s'élargit au substitut entier ;
  // une portée qui le touche par un bord ne s'élargit pas.
  std::pair<std::uint64_t, std::uint64_t> vers_zozuda(std::uint64_t debut, std::uint64_t fin) const;

  const std::vector<Remplacement>& remplacements() const { return remplacements_; }

 private:
  std::vector<Remplacement> remplacements_;
};

}  // namespace pseudonymisation::remplacement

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
#include "regex_fr.hpp"
#include "remplacement/substituts.hpp"
#include "scan/index.hpp"

namespace pseudonymisation::remplacement {

using modele::Remplacement;
using modele::TexteZozudanymise;

// Portée d'un segment dans le texte source.
using Frontiere = modele::Portee;

// Ce que la substitution tire de la table seule : l'index des noms (formes
// contestées comprises), l'index du balayage et l'empreinte de la table.
// Fait une fois pour tout un traitement ; ensuite seulement lu, par autant
// de fils qu'on veut.
struct DerivesDeTable {
  gazetteer::Gazetteer noms;
  scan::IndexScan index;
  std::string empreinte;  // empreinte_pour_validation
  gazetteer::SeuilsGazetteer seuils;
  std::set<std::string> brides;

  static DerivesDeTable depuis(const TableCorrespondance& table, const gazetteer::SeuilsGazetteer& seuils,
                               const std::set<std::string>& brides);
};

// Ce que la recherche trouve dans une zone (un segment non vide), portées
// déjà ramenées au texte entier : mentions sans juge, identifiants directs
// (hôtes compris) et téléphones coupés courts.
struct ZoneCherchee {
  std::vector<gazetteer::Mention> mentions;
  std::vector<regex_fr::DetectionMotif> motifs;
  std::vector<Frontiere> tronques;
};

// La recherche d'un document faite d'avance, hors du fil de la
// substitution : une zone par segment non vide, segments triés par (début,
// fin) ; puis les identifiants directs du texte entier.
struct RechercheDocument {
  std::vector<ZoneCherchee> zones;
  std::vector<regex_fr::DetectionMotif> entier;
};

// Les segments non vides d'un document dans l'ordre où la substitution les
// parcourt.
std::vector<Frontiere> zones_a_chercher(const std::vector<Frontiere>& frontieres);

// La recherche d'une zone [debut, fin) du texte (caractères) ; `morceau`
// en sont les octets. `memoire` : celle du fil qui cherche.
ZoneCherchee chercher_zone(std::string_view morceau, std::uint64_t debut, const gazetteer::Gazetteer& noms,
                           gazetteer::MemoireMentions* memoire);

// Même substitution, sur les dérivés de la table et, si elle est donnée,
// la recherche faite d'avance (sans juge : avec un juge, la recherche se
// fait ici, sur le fil de l'appelant). Une recherche qui ne répond pas aux
// segments du texte est refaite ici.
Resultat<TexteZozudanymise> pseudonymiser_avec_derives(std::string_view texte,
                                                      const std::vector<Frontiere>& frontieres,
                                                      const TableCorrespondance& table, const DerivesDeTable& derives,
                                                      const arbitre::ArbitreContextuel* arbitre,
                                                      const hotes::DecisionsHotes* decisions_hotes,
                                                      EtatSubstitutionDossier& etat,
                                                      const RechercheDocument* recherche = nullptr);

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

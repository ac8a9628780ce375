// La forme écrite d'une mention, que son substitut reprend pour que le
// rendu redonne exactement la source : capitales (« DURAND »), nom de
// famille en tête (« DURAND Paul »), initiales (« J.-B. Durand »), sigle
// d'une organisation (« SGE »), accents omis (« Helene »). Deux formes
// réelles distinctes d'une même identité reçoivent ainsi, autant que la
// forme le permet, deux substituts distincts. Une mention écrite comme le
// substitut l'est déjà (« Paul Durand ») le reçoit inchangé.
//
// Fonctions pures, tout fil.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "modele/table.hpp"

namespace pseudonymisation::remplacement {

// Les mots d'une forme normalisée qui ne sont pas des particules.
std::vector<std::string_view> mots_significatifs(std::string_view normalise);
// Un mot concorde avec un mot canonique d'une forme réelle : même clé
// phonétique, ou Jaro-Winkler d'au moins 0,8.
bool mots_concordent(std::string_view mot, std::string_view canonique);

// Substitut d'une personne : nom complet, prénom seul ou nom seul selon
// `sous_forme` (0, 1, 2), dans la forme écrite de la surface.
std::string substitut_de_personne(const modele::EntreeCorrespondance& entree,
                                  const modele::Zozudanyme::Personne& pseudonyme, std::uint8_t sous_forme,
                                  std::string_view surface);

// Substitut d'une organisation : `ecrit` (nom complet ou racine), ou le
// sigle du faux nom quand la surface est un sigle de l'entrée.
std::string substitut_d_organisation(const modele::EntreeCorrespondance& entree, const modele::Zozudanyme& pseudonyme,
                                     std::string ecrit, std::string_view surface);

// La surface ne dit qu'une partie d'une forme réelle plus longue de
// l'organisation (« Menuiserie Lorrain » à côté de « SARL Menuiserie
// Lorrain ») : elle reçoit la racine seule, pour que les deux formes
// reçoivent deux substituts.
bool est_forme_emboitee(const modele::EntreeCorrespondance& entree, std::string_view surface);

// Un substitut sans entrée (nom partagé, tiré au pool) : en capitales
// quand la surface l'est.
std::string dans_la_casse_de(std::string substitut, std::string_view surface);

// Le sigle d'un faux nom d'organisation : initiales de ses mots
// significatifs, en capitales ; sa racine en capitales s'il n'en a qu'un.
std::string sigle_de(const modele::Zozudanyme& pseudonyme);

// Les formes écrites que les fonctions ci-dessus donnent au pseudonyme,
// passées par normaliser_agressif.
std::vector<std::string> formes_ecrites_normalisees(const modele::Zozudanyme& pseudonyme);

}  // namespace pseudonymisation::remplacement

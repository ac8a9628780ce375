// La forme écrite d'une mention, que son substitut reprend pour que le
// rendu redonne exactement la source : capitales (« DURAND »), nom de
// famille en tête (« DURAND Paul »), initiales (« J.-B. Durand »), sigle
// d'une organisation (« SGE »), accents omis (« Helene »), mot mal écrit
// (« Associée » pour « Associés »). Deux formes réelles distinctes d'une
// même identité reçoivent ainsi, autant que la forme le permet, deux
// substituts distincts. Une mention écrite comme le substitut l'est déjà
// (« Paul Durand ») le reçoit inchangé.
//
// Fonctions pures, tout fil.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "modele/table.hpp"
#include "scan/index.hpp"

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

// Ce que la variante d'une forme mal écrite ne doit jamais redonner : les
// formes écrites des pseudonymes de la table, ses formes réelles et
// contestées, normalisées. Fait une fois d'une table, ensuite seulement lu.
struct FormesPrises {
  std::set<std::string, std::less<>> normalisees;

  static FormesPrises depuis_table(const modele::TableCorrespondance& table);
};

// La surface écrit un mot de l'entrée autrement que toutes ses formes
// réelles (« Associée » pour « Associés », « Dupuy » pour « Dupuis ») : le
// mot correspondant du substitut reçoit la même retouche (« Partenairee »
// pour « Partenaires »), pour que le rendu redonne la faute telle que la
// source l'écrivait. Rien quand aucun mot n'est mal écrit, ou quand aucune
// variante ne se fait qui diffère du substitut, ne redonne aucune forme
// prise et que le balayage ne signalerait pas : le substitut reste alors
// celui de la forme juste. Ne dépend que de la table : même faute, même
// variante, dans tout le dossier.
std::optional<std::string> variante_d_orthographe(const modele::EntreeCorrespondance& entree,
                                                  std::string_view surface, std::string_view substitut,
                                                  const FormesPrises& prises, const scan::IndexScan& index);

}  // namespace pseudonymisation::remplacement

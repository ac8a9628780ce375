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

#include "correspondance/tirage.hpp"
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
// `lettres` (0 : une par mot) : autant de lettres que le sigle réel qu'il
// remplace (« SGE » : « LRT » pour « Lorialis Technologies »).
std::string sigle_de(const modele::Zozudanyme& pseudonyme, std::size_t lettres = 0);

// Le nombre de lettres de la surface quand elle est un sigle de l'entrée.
std::optional<std::size_t> lettres_du_sigle(const modele::EntreeCorrespondance& entree, std::string_view surface);

// Les formes écrites que les fonctions ci-dessus donnent au pseudonyme,
// passées par normaliser_agressif.
std::vector<std::string> formes_ecrites_normalisees(const modele::Zozudanyme& pseudonyme);
// Les mêmes pour le pseudonyme de l'entrée, avec les sigles de la longueur
// de ses sigles réels.
std::vector<std::string> formes_ecrites_normalisees(const modele::EntreeCorrespondance& entree);

// Les autres écritures réalistes d'un faux nom de personne, pour une autre
// écriture de la même personne quand `texte` est déjà à une autre : une
// particule devant le faux nom de famille (« Rosalie de Delatour »), un
// prénom composé avec un autre prénom du vivier
// (« Rosalie-Agathe Delatour »), un nom composé (« Delatour-Ravenel »), dans
// la casse et les accents de `texte` ; jamais une lettre doublée ni ajoutée,
// qu'un lecteur prendrait pour une faute. `prenom_d_abord` : la surface
// diffère de l'autre par son prénom, ses variantes viennent en tête. Un
// prénom ou un nom ajouté n'est ni un mot des sources, ni un mot du
// français, ni du son d'un mot réel de la table.
std::vector<std::string> variantes_de_personne(const modele::EntreeCorrespondance& entree,
                                               const modele::Zozudanyme::Personne& pseudonyme, std::string_view texte,
                                               bool prenom_d_abord, const correspondance::Interdits& interdits);

// Les autres écritures réalistes d'un faux nom d'organisation : sa racine
// avec chacun des autres mots de secteur (« Lorialis Conseil »), dans
// l'ordre de la liste.
std::vector<std::string> variantes_d_organisation(const modele::Zozudanyme::Organisation& pseudonyme);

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

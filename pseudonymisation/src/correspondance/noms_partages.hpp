// Noms de famille partagés et substituts d'un nom seul.
//
// Des personnes qui portent un même vrai nom de famille (une famille, des
// homonymes) doivent garder un même faux nom de famille, et la mention de ce
// nom seul doit pouvoir se remplacer même quand elle désigne plusieurs
// personnes de la table. Ce module lit les formes réelles d'une entrée pour
// cela : jetons significatifs (particules écartées), forme canonique (la plus
// riche en jetons significatifs, la dernière à égalité), nom de famille
// principal (dernier mot d'au moins 4 caractères de la forme la plus longue).
//
// Seul `aligner_patronymes_partages` modifie quelque chose : le `nom` des
// pseudonymes de personne de la table. Les autres opérations sont pures ;
// aucune n'échoue (absent ou faux quand rien ne convient).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modele/table.hpp"

namespace pseudonymisation::correspondance {

// « d », « l », « de », « du », « le », « la », « et », « au », « des »,
// « les », « aux », « chez », comparés octet par octet à un mot normalisé.
bool est_particule(std::string_view mot);

// Mots non vides d'une forme normale, séparés par des espaces.
std::vector<std::string_view> mots_normalises(std::string_view normalise);

std::optional<std::string> forme_canonique_normalisee(const modele::EntreeCorrespondance& entree);
std::vector<std::string> jetons_significatifs_canoniques(const modele::EntreeCorrespondance& entree);
std::optional<std::string> patronyme_principal(const modele::EntreeCorrespondance& entree);

bool indices_du_meme_patronyme(std::span<const modele::EntreeCorrespondance> entrees,
                               std::span<const std::size_t> indices);

// Groupes d'au moins deux personnes de même nom principal, dans l'ordre des
// noms (octets), indices croissants dans chaque groupe.
std::vector<std::vector<std::size_t>> groupes_patronyme_partage(const modele::TableCorrespondance& table);

// Donne à chaque groupe un seul faux nom de famille, sans toucher aux
// pseudonymes saisis par l'utilisateur. Rien en mode codes.
void aligner_patronymes_partages(modele::TableCorrespondance& table);

// Faux nom de famille à écrire pour une mention d'un seul mot qui est le nom
// principal de la première entrée candidate.
std::optional<std::string> substitut_patronyme_partage(const modele::TableCorrespondance& table,
                                                       std::span<const std::string> codes,
                                                       std::string_view mention_normalisee);

// Faux nom de famille commun aux entrées connues sous un seul nom parmi les
// candidates ; absent s'il y en a deux différents ou un sans pseudonyme.
std::optional<std::string> substitut_carte_nom_seul(std::span<const modele::EntreeCorrespondance> entrees,
                                                    std::span<const std::string> codes);

}  // namespace pseudonymisation::correspondance

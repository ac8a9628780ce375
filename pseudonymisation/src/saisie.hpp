// Lecture de la table de saisie : une identité par ligne, « code ;
// catégorie ; formes séparées par / ; genre ; secteur », les deux derniers
// facultatifs.
//
// Souple sur la mise en page (tableaux Markdown ou à barres, listes à « ; »
// ou à « , », étoiles d'emphase, commentaires « # », lignes de règle, ligne
// d'en-tête « code »), stricte sur le contenu : catégorie, genre, formes
// douteuses (« ? » final), formes d'un seul caractère ou trop longues (le
// moteur de recherche des mentions paie chaque mot d'une forme). La première faute
// refuse toute la table par un texte français qui nomme le code fautif et
// dit comment corriger la ligne. Fonction pure, appelable de tout fil.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modele/table.hpp"

namespace pseudonymisation::saisie {

// Une identité saisie, telle que la façade la reçoit pour préparer une table.
struct EntreeSaisie {
  std::string code;
  std::vector<std::string> formes;            // toutes, douteuses comprises, dans l'ordre saisi
  std::vector<std::string> formes_douteuses;  // chacune figure aussi dans `formes`
  std::optional<std::string> secteur;
  modele::CategorieCorrespondance categorie = modele::CategorieCorrespondance::Personne;
  modele::Genre genre = modele::Genre::Inconnu;

  bool operator==(const EntreeSaisie&) const = default;
};

// Au-delà de l'une de ces bornes, une forme est refusée.
inline constexpr std::size_t FORME_CARACTERES_MAX = 200;
inline constexpr std::size_t FORME_MOTS_MAX = 12;

// Vrai si la forme passe FORME_CARACTERES_MAX caractères ou FORME_MOTS_MAX
// mots (suites de caractères hors blancs).
bool forme_trop_longue(std::string_view forme);

// Les entrées dans l'ordre des lignes (jamais vide), ou le texte du refus.
std::expected<std::vector<EntreeSaisie>, std::string> lire_table_saisie(std::string_view texte);

// Valeur citée dans un refus : entre guillemets droits, « " » et « \ »
// précédés d'une barre, \t \r \n \0 écrits ainsi, tout autre caractère non
// imprimable en \u{…}.
std::string citer(std::string_view valeur);

}  // namespace pseudonymisation::saisie

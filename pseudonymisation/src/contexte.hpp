// Phrase qui contient un passage d'un texte, donnée comme contexte au juge
// contextuel et lue avec chaque constat du balayage résiduel.
//
// Le texte est déjà découpé en valeurs scalaires ; `debut` et `fin` sont des
// positions de caractères, fin exclue. Des positions au-delà du texte sont
// ramenées à sa fin : la fonction n'échoue jamais. Une phrase s'arrête à un
// saut de ligne, un retour chariot, « ! », « . » ou « ? », et ne s'étend pas
// à plus de 400 caractères de part et d'autre du passage ; le passage
// lui-même n'est jamais coupé. Le résultat est rogné des blancs Unicode.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pseudonymisation::contexte {

std::string phrase_autour(std::u32string_view texte, std::size_t debut, std::size_t fin);

// Le point en `point` finit-il une abréviation (civilité, titre, initiale,
// abréviation courante) plutôt qu'une phrase ?
bool point_d_abreviation(std::u32string_view texte, std::size_t point);

}  // namespace pseudonymisation::contexte

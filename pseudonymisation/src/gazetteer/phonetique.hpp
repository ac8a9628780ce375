// Clé phonétique française d'un nom.
//
// code_phonetique rapproche les graphies françaises d'un même son
// (« dupont », « dupond » et « dupons » donnent « dup3 »). L'entrée attendue
// est une clé de normaliser_agressif ou un mot d'une telle clé : la fonction
// ne met pas en minuscules. Alphabet de la clé : lettres ASCII minuscules
// hors c, h, w, x, y, z ; « S » pour le son « ch » ; « 1 », « 2 », « 3 » pour
// les voyelles nasales. Le repli (clé entièrement rognée) rend les lettres
// et chiffres ASCII de l'entrée tels quels.
//
// Fonction pure, appelable de tout fil ; elle n'échoue jamais.
#pragma once

#include <string>
#include <string_view>

namespace pseudonymisation::gazetteer {

std::string code_phonetique(std::string_view texte);

}  // namespace pseudonymisation::gazetteer

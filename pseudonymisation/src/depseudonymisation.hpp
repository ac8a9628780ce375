// Le rétablissement des noms réels dans une copie revenue, d'un seul
// en-tête.
//
// - depseudonymisation/texte.hpp : repli de casse, classes de caractères,
//   découpe des surfaces, clé d'ordre des codes ;
// - depseudonymisation/carte_inverse.hpp : la carte inverse de la table et
//   le rapport de rendu ;
// - depseudonymisation/rendu.hpp : les deux passes (paires, identités) et
//   le document en clair, avec son écriture sans écrasement.
#pragma once

#include "depseudonymisation/carte_inverse.hpp"
#include "depseudonymisation/rendu.hpp"
#include "depseudonymisation/texte.hpp"

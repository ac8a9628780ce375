// Lecteur HTML : le texte qu'un lecteur de la page voit, chaque bloc sur ses
// propres lignes, sans l'en-tête, les scripts, les styles ni les dessins.
//
// L'arbre est celui de l'algorithme d'analyse HTML5 (gumbo) ; il est
// parcouru sans récursion et refusé au-delà d'une profondeur fixe. Le jeu de
// caractères déclaré dans la page n'est pas consulté.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

inline constexpr std::size_t PROFONDEUR_HTML_MAX = 65536;

Resultat<std::string> texte_depuis_html(std::string_view octets);

}  // namespace pseudonymisation::ingestion

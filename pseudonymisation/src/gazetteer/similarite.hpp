// Mesures de similarité entre clés, sur des caractères (valeurs scalaires),
// jamais sur des octets : « élise » et « elise » diffèrent d'une édition.
//
// levenshtein : distance d'édition à coûts unitaires, sans transposition.
// jaro_winkler : similarité dans [0, 1] ; `a` est la chaîne parcourue, `b`
// celle où l'on cherche les correspondances. Les scores sont comparés au
// dernier chiffre : l'ordre des opérations flottantes est figé.
//
// Fonctions pures, appelables de tout fil ; elles n'échouent jamais.
#pragma once

#include <cstddef>
#include <string_view>

namespace pseudonymisation::gazetteer {

std::size_t levenshtein(std::string_view a, std::string_view b);

double jaro_winkler(std::string_view a, std::string_view b);

}  // namespace pseudonymisation::gazetteer

// Barrière de langue : le moteur ne lit que le français.
//
// `exiger_francais` dit si un texte extrait est nettement écrit dans l'une
// de quatre autres langues, et laquelle ("anglais", "allemand", "espagnol",
// "italien", chaînes statiques). Il ne répond rien pour un texte court
// (moins de 120 lettres) ni pour tout ce qui peut être du français : seul un
// verdict net contre le français écarte un document. Le score d'une langue
// est le nombre de mots du texte qui figurent dans sa liste de mots outils.
//
// Fonctions pures, sans état partagé ; un seul passage linéaire sur le
// texte, sans allocation par mot.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

namespace pseudonymisation::langue {

std::optional<std::string_view> exiger_francais(std::string_view texte);

// Forme repliée d'une lettre : premier caractère de sa minuscule complète,
// puis à â ä → a, ç → c, è é ê ë → e, î ï → i, ô ö → o, ù û ü → u ; aucune
// autre lettre ne change (á, ñ, ß, ó restent).
char32_t replier(char32_t c);

// Découpe `texte` (UTF-8) en mots : suites de lettres (propriété Alphabetic)
// et d'apostrophes (U+0027, U+2019), coupées à tout autre caractère. Chaque
// mot est replié (apostrophes retirées, `replier` sur chaque lettre) ; ceux
// de moins de deux caractères sont ignorés. `sur_mot` reçoit chaque mot
// replié en UTF-8, dans l'ordre ; la vue ne vit que le temps de l'appel.
void jetons(std::string_view texte, const std::function<void(std::string_view)>& sur_mot);

}  // namespace pseudonymisation::langue

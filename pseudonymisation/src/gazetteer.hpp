// L'index des noms et ses outils de texte, d'un seul en-tête.
//
// - gazetteer/normalisation.hpp : clé de comparaison, jetons avec bornes ;
// - gazetteer/phonetique.hpp : clé phonétique française ;
// - gazetteer/similarite.hpp : Levenshtein et Jaro-Winkler ;
// - gazetteer/index.hpp : l'index (Gazetteer), l'appariement d'une forme
//   et la recherche des mentions d'un texte.
#pragma once

#include "gazetteer/index.hpp"
#include "gazetteer/normalisation.hpp"
#include "gazetteer/phonetique.hpp"
#include "gazetteer/similarite.hpp"

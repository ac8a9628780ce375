// Le balayage résiduel d'un seul en-tête.
//
// - scan/index.hpp : l'index d'une table (IndexScan), le balayage d'un texte
//   et ses constats (ConstatScan), le repli, la lecture d'une occurrence ;
// - scan/verdict.hpp : le passage au juge, le verdict de la table et le
//   verdict d'envoi.
#pragma once

#include "scan/index.hpp"
#include "scan/verdict.hpp"

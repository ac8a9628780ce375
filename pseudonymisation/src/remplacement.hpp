// Le remplacement des mentions et des identifiants d'un texte, d'un seul
// en-tête.
//
// - remplacement/substituts.hpp : substituts des identifiants, pool des
//   formes non résolues, état d'un dossier de copies, élisions, sous-formes
//   de personne, codes réservés ;
// - remplacement/substitution.hpp : la substitution d'un texte segmenté et
//   sa carte des positions (CarteOffsets) ;
// - remplacement/paires.hpp : les paires réversibles tirées des cartes.
#pragma once

#include "remplacement/formes_ecrites.hpp"
#include "remplacement/paires.hpp"
#include "remplacement/substituts.hpp"
#include "remplacement/substitution.hpp"

// Le modèle de données du moteur : les enregistrements que tout le moteur se
// passe, stocke, chiffre et compare, avec leurs formes JSON.
//
// - modele/table.hpp : la table de correspondance, sa forme compacte et son
//   empreinte de validation ;
// - modele/document.hpp : documents ingérés, segments, formats ;
// - modele/appariement.hpp : méthodes d'appariement et règles approchées ;
// - modele/remplacement.hpp : remplacements, pseudonymisations, envois ;
// - modele/echanges.hpp : extrait, texte pseudonymisé et bordereau remis au
//   dépôt.
#pragma once

#include "modele/appariement.hpp"
#include "modele/document.hpp"
#include "modele/echanges.hpp"
#include "modele/remplacement.hpp"
#include "modele/table.hpp"

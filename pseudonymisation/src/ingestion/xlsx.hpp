// Lecture d'un classeur XLSX en tables de cellules, une par feuille non vide.
//
// Les feuilles sont prises dans l'ordre du classeur, masquées comprises.
// Une table couvre la plage utilisée de sa feuille (le plus petit rectangle
// qui tient toutes les cellules ayant une valeur). Chaque cellule garde la
// valeur enregistrée : texte tel quel, nombre en notation décimale la plus
// courte qui se relit à l'identique (une date reste son numéro de série),
// booléen "true" ou "false", code d'erreur. Chaque membre lu (relations,
// classeur, chaînes partagées, feuilles) l'est sous le plafond, et tous
// ensemble ne décompressent pas plus que lui : une bombe est refusée comme
// un membre trop gros. Seules les lignes suivant la première s'arrêtent à
// leur dernière cellule ayant une valeur : une plage immense et presque
// vide ne se matérialise pas en mémoire.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/tabulaire.hpp"

namespace pseudonymisation::ingestion {

// Au moins une table, dans l'ordre des feuilles.
Resultat<std::vector<TableExtraite>> tables_depuis_xlsx(std::string_view octets);

// Texte, cellules et inventaire d'un classeur XLSX.
Resultat<TexteTabulaire> texte_depuis_xlsx(std::string_view octets, const OptionsExtraction& options);

// Notation décimale la plus courte d'un double, sans exposant (45292, 0.5).
std::string ecrire_nombre(double valeur);

}  // namespace pseudonymisation::ingestion

// Lecture des fichiers CSV en une table de cellules.
//
// Les octets sont décodés comme tout texte source (marques d'ordre, UTF-8,
// sinon Windows-1252). Le séparateur est deviné sur les vingt premières
// lignes non blanches parmi « ; », tabulation, « , » et « | ». Le guillemet
// droit protège un champ, doublé il en vaut un ; un enregistrement finit à
// LF, CR ou CR LF ; les lignes vides ne donnent rien ; les champs ne sont
// pas rognés et leur nombre peut varier d'un enregistrement à l'autre.
#pragma once

#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/tabulaire.hpp"

namespace pseudonymisation::ingestion {

char detecter_delimiteur(std::string_view texte);

// Enregistrements d'un texte déjà décodé, chacun une ligne de la table.
std::vector<LigneTableau> enregistrements_csv(std::string_view texte, char delimiteur);

// Texte, cellules et inventaire d'une source CSV.
Resultat<TexteTabulaire> texte_depuis_csv(std::string_view octets, const OptionsExtraction& options);

}  // namespace pseudonymisation::ingestion

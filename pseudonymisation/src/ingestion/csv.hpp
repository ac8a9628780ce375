// Lecture des fichiers CSV en une table de cellules.
//
// Les octets sont décodés comme tout texte source (marques d'ordre, UTF-8,
// sinon Windows-1252). Le séparateur est deviné sur les vingt premières
// lignes non blanches parmi « ; », tabulation, « , » et « | ». Le guillemet
// droit protège un champ, doublé il en vaut un ; un enregistrement finit à
// LF, CR ou CR LF ; les lignes vides ne donnent rien ; les champs ne sont
// pas rognés et leur nombre peut varier d'un enregistrement à l'autre,
// sans dépasser CHAMPS_CSV_MAX. Les enregistrements sont lus deux fois
// (largeur, puis texte) plutôt que gardés : une cellule en mémoire coûte
// bien plus que ses octets.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/tabulaire.hpp"

namespace pseudonymisation::ingestion {

char detecter_delimiteur(std::string_view texte);

// Au-delà, un enregistrement est refusé : chaque colonne coûte un libellé
// et une ligne d'inventaire, et une seule ligne de séparateurs suffirait à
// épuiser la mémoire. C'est aussi la largeur maximale d'une feuille.
inline constexpr std::size_t CHAMPS_CSV_MAX = 16384;

// Enregistrements d'un texte déjà décodé, chacun une ligne de la table, ou
// la description de l'échec.
std::expected<std::vector<LigneTableau>, std::string> enregistrements_csv(std::string_view texte, char delimiteur);

// Passe chaque enregistrement, dans l'ordre, à `rappel`, qui rend faux pour
// arrêter la lecture ; sans tenir la table entière en mémoire.
using RappelCsv = std::function<bool(const LigneTableau&)>;
std::expected<void, std::string> parcourir_csv(std::string_view texte, char delimiteur, const RappelCsv& rappel);

// Texte, cellules et inventaire d'une source CSV.
Resultat<TexteTabulaire> texte_depuis_csv(std::string_view octets, const OptionsExtraction& options);

}  // namespace pseudonymisation::ingestion

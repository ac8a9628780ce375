// Texte d'une source tabulaire (CSV, classeur XLSX) et filtre des colonnes.
//
// Chaque cellule non vide d'une ligne de données s'écrit « libellé : valeur »,
// une ligne par cellule, les lignes de données séparées par une ligne vide,
// et devient un segment `champ` ; la ligne d'en-tête n'est jamais écrite.
// Le libellé est l'en-tête de la colonne, ou « colonne_N ». L'inventaire
// garde, pour chaque colonne, si son en-tête nomme un identifiant direct et
// si elle a été écrite. Avec `ecarter_identifiants`, une colonne dont
// l'en-tête nomme un identifiant direct n'est écrite que si sa clé est dans
// `colonnes_retenues`. Fonctions pures, sans échec, appelables de tout fil.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ingestion/extraction.hpp"
#include "modele/document.hpp"
#include "modele/echanges.hpp"

namespace pseudonymisation::ingestion {

using LigneTableau = std::vector<std::string>;

// Une table lue d'une source ; les lignes peuvent être de longueurs diverses.
struct TableExtraite {
  std::vector<std::string> entetes;  // vide quand la première ligne est une donnée
  std::vector<LigneTableau> lignes;  // lignes de données, en-tête exclu

  bool operator==(const TableExtraite&) const = default;
};

struct ColonneDecidee {
  std::string libelle;
  bool incluse = true;
};

struct TexteTabulaire {
  std::string texte;
  std::vector<modele::SegmentPropose> segments;
  std::vector<modele::ColonneInventoriee> colonnes;
};

// La première ligne est un en-tête quand aucune de ses cellules n'est vide
// ni ne se lit comme un nombre (virgule prise pour un point).
TableExtraite separer_entetes(std::vector<LigneTableau> lignes);

// Vrai si la cellule, rognée, « , » lue « . », s'écrit comme un nombre
// flottant (signe, chiffres, un point au plus, exposant ; inf, infinity, nan).
bool se_lit_comme_nombre(std::string_view cellule);

TexteTabulaire texte_tabulaire(const std::vector<TableExtraite>& tables, const OptionsExtraction& options);

std::vector<ColonneDecidee> decider_colonnes(const TableExtraite& table, std::size_t largeur,
                                             const OptionsExtraction& options, std::uint64_t index_table,
                                             std::vector<modele::ColonneInventoriee>& inventaire);

std::vector<std::string> jetons_entete(std::string_view libelle);
bool est_quasi_identifiant(std::string_view libelle);
std::string cle_colonne(std::string_view libelle);

}  // namespace pseudonymisation::ingestion

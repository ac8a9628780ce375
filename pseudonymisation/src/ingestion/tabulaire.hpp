// Texte d'une source tabulaire (CSV, classeur XLSX) et filtre des colonnes.
//
// Chaque cellule non vide d'une ligne de données s'écrit « libellé : valeur »,
// une ligne par cellule, les lignes de données séparées par une ligne vide,
// et devient un segment `champ` ; la ligne d'en-tête n'est jamais écrite.
// Le libellé est l'en-tête de la colonne, ou « colonne_N ». L'inventaire
// garde, pour chaque colonne, si son en-tête nomme un identifiant direct et
// si elle a été écrite. Avec `ecarter_identifiants`, une colonne dont
// l'en-tête nomme un identifiant direct n'est écrite que si sa clé est dans
// `colonnes_retenues`. Fonctions pures, appelables de tout fil.
//
// Le texte écrit (libellés répétés devant chaque cellule compris) ne passe
// jamais le plafond des sources, ni le nombre de cellules écrites
// CELLULES_TABULAIRES_MAX : au-delà, la source est refusée. Un petit fichier
// pourrait sinon produire des gigaoctets (un long en-tête recopié devant
// chaque cellule, des millions de cellules d'un caractère).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/plafond.hpp"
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

// Le numéro qu'une colonne porte d'après son en-tête : ses cellules faites
// de chiffres seuls se lisent comme lui, zéros de tête rendus (un tableur
// qui range un numéro en nombre les perd).
enum class NumeroDeColonne : std::uint8_t { aucun, telephone, siren, siret };

NumeroDeColonne numero_de_colonne(std::string_view libelle);

// « 612345678 » sous « Téléphone » : « 0612345678 » ; « 12345678 » sous
// « SIREN » : « 012345678 ». Toute autre valeur reste telle quelle.
std::string lire_comme_numero(std::string valeur, NumeroDeColonne numero);

struct ColonneDecidee {
  std::string libelle;
  bool incluse = true;
  NumeroDeColonne numero = NumeroDeColonne::aucun;
};

struct TexteTabulaire {
  std::string texte;
  std::vector<modele::SegmentPropose> segments;
  std::vector<modele::ColonneInventoriee> colonnes;
};

// Chaque cellule écrite est un segment : leur nombre borne la mémoire des
// segments quand le texte, lui, reste sous le plafond.
inline constexpr std::size_t CELLULES_TABULAIRES_MAX = std::size_t{1} << 23;

// La première ligne est un en-tête quand aucune de ses cellules n'est vide
// ni ne se lit comme un nombre (virgule prise pour un point).
TableExtraite separer_entetes(std::vector<LigneTableau> lignes);
bool est_ligne_d_entete(const LigneTableau& premiere);
// Libellés d'une ligne d'en-tête : normalisés, sur une ligne.
std::vector<std::string> libelles_d_entete(const LigneTableau& premiere);

// Vrai si la cellule, rognée, « , » lue « . », s'écrit comme un nombre
// flottant (signe, chiffres, un point au plus, exposant ; inf, infinity, nan).
bool se_lit_comme_nombre(std::string_view cellule);

Resultat<TexteTabulaire> texte_tabulaire(const std::vector<TableExtraite>& tables, const OptionsExtraction& options);

// Écrit le texte tabulaire table par table, ligne par ligne, sans que les
// lignes aient à être toutes en mémoire (le CSV les lit une à une).
struct PlafondsTabulaires {
  std::size_t texte = PLAFOND_OCTETS;
  std::size_t cellules = CELLULES_TABULAIRES_MAX;
};

class RedacteurTabulaire {
 public:
  explicit RedacteurTabulaire(const OptionsExtraction& options, PlafondsTabulaires plafonds = {})
      : options_(options), cellules_max_(plafonds.cellules), compteur_(plafonds.texte) {}

  // Décide les colonnes de la table suivante (et les inscrit à l'inventaire).
  void ouvrir_table(const std::vector<std::string>& entetes, std::size_t largeur);
  // Écrit les cellules d'une ligne de données ; refus au-delà des plafonds.
  Resultat<void> ajouter_ligne(std::span<const std::string> ligne);
  // Réserve de la place pour le texte et les segments à venir, sous les plafonds.
  void reserver(std::size_t octets, std::size_t cellules);
  TexteTabulaire terminer() && { return std::move(r_); }

 private:
  const OptionsExtraction& options_;
  TexteTabulaire r_;
  std::uint64_t tables_ = 0;
  std::vector<ColonneDecidee> colonnes_;
  std::vector<std::string> prefixes_;  // « libellé : », une fois par colonne
  std::vector<std::uint64_t> longueurs_;
  std::uint64_t caracteres_ = 0;
  std::uint64_t rang_ = 0;
  bool source_ecrite_ = false;
  std::size_t cellules_max_;
  CompteurTexte compteur_;
};

std::vector<ColonneDecidee> decider_colonnes(const TableExtraite& table, std::size_t largeur,
                                             const OptionsExtraction& options, std::uint64_t index_table,
                                             std::vector<modele::ColonneInventoriee>& inventaire);

std::vector<std::string> jetons_entete(std::string_view libelle);
bool est_quasi_identifiant(std::string_view libelle);
std::string cle_colonne(std::string_view libelle);

}  // namespace pseudonymisation::ingestion

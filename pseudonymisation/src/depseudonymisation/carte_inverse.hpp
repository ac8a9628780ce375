// La carte inverse d'une table de correspondance et le rapport de rendu.
//
// `carte_inverse` dit, pour chaque surface sous laquelle une identité de la
// table peut paraître dans une copie revenue (pseudonyme complet, nom de
// famille, prénom, racine d'organisation, étiquette, code), ce qu'il faut
// écrire à sa place, et consigne au rapport ce que la table elle-même rend
// impossible à rendre : codes dupliqués, alias pendants, entrées sans
// pseudonyme, identités sans forme réelle, surfaces revendiquées par
// plusieurs identités. Rien n'est deviné : une surface ambiguë, un code de
// table, une identité confondue sous un code dupliqué ou sans aucune forme
// réelle reçoit une cible qui la laisse telle quelle.
//
// Une surface qui n'est que le faux nom de famille d'une personne rend le
// vrai nom de famille seul, son faux prénom seul le vrai prénom seul, la
// racine seule d'une organisation son vrai nom sans forme juridique : le
// texte n'en avait pas écrit plus. Quand la forme réelle ne se coupe pas
// (un seul nom, des initiales pour prénom), la forme entière sert.
//
// Une surface d'un seul mot écrite avec une capitale initiale (prénom, nom
// de famille ou racine seuls) ne vaut que là où le texte l'écrit avec une
// capitale : « transport urbain » n'est pas le prénom Urbain. Une surface
// sans aucun mot ne se rencontre dans aucun texte : elle n'est pas retenue.
// Fonction pure ; le rapport est passé par référence.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "modele/table.hpp"

namespace pseudonymisation::depseudonymisation {

// Ce que représente une surface de la table au moment du rendu.
struct Cible {
  struct Forme {
    std::string code_racine;
    std::string forme;
    bool repli;  // forme prise à une autre entrée de la même identité
    bool operator==(const Forme&) const = default;
  };
  struct CodeTable {
    bool operator==(const CodeTable&) const = default;
  };
  struct Collision {
    std::string etiquette_collision;
    bool operator==(const Collision&) const = default;
  };
  struct SansForme {
    bool operator==(const SansForme&) const = default;
  };
  struct CodeDuplique {
    bool operator==(const CodeDuplique&) const = default;
  };

  std::variant<Forme, CodeTable, Collision, SansForme, CodeDuplique> valeur;

  bool operator==(const Cible&) const = default;
};

struct SurfaceCible {
  std::string surface;               // le texte replié revendiqué
  std::vector<std::u32string> mots;  // sa découpe en mots
  Cible cible;
  // Un seul mot, écrit avec une capitale initiale partout où la table le
  // porte : ne vaut que devant une capitale du texte.
  bool exige_capitale = false;
  // Faux nom de famille seul d'une personne : les lettres repliées des
  // initiales de son faux prénom (« lm » pour Léa-Marie) et le vrai
  // prénom, dont les initiales prennent leur place quand le texte les
  // écrit devant le nom (« L. Aubriot » : « P. Girard »). Vides sinon.
  std::u32string initiales_fausses;
  std::string prenom_reel;
  // Le faux sigle d'une organisation : ses capitales sont les siennes, pas
  // celles du texte, et ne passent pas au vrai nom.
  bool sigle = false;
  // Une surface du faux nom d'une organisation : dans un texte neuf, sa
  // cible (sans forme juridique ajoutée) l'emporte sur une paire du
  // dossier qui écrivait un autre mot du nom, ou sa forme juridique.
  bool organisation = false;

  bool operator==(const SurfaceCible&) const = default;
};

// Les plus longues surfaces d'abord ; à longueur égale, l'ordre des octets.
using CarteInverse = std::vector<SurfaceCible>;

// Un passage du texte revenu que l'utilisateur doit relire ou finir à la
// main : ce qui y est écrit, les mots qui l'entourent, et pourquoi.
enum class MotifPassage : std::uint8_t {
  approche_rendu,    // faux nom mal écrit, rendu par la seule entrée si proche
  approche_laisse,   // faux nom mal écrit, proche de plusieurs entrées : laissé
  ambigu,            // surface de plusieurs identités : laissée
  code_table,        // code de table : laissé
  sans_forme,        // identité sans forme réelle : laissée
  code_duplique,     // identité confondue sous un code dupliqué : laissée
  en_partie,         // une part d'un nom de plusieurs mots rendue, le reste laissé
};

struct PassageSignale {
  std::string passage;   // tel qu'écrit dans le texte revenu
  std::string contexte;  // le passage et quelques mots autour, sur une ligne
  MotifPassage motif;
  std::string rendu;  // ce qui l'a remplacé (approche_rendu), vide sinon

  bool operator==(const PassageSignale&) const = default;
};

struct RapportDepseudonymisation {
  std::map<std::string, std::uint64_t> rendues_par_code;
  std::map<std::string, std::uint64_t> ambigues_par_collision;
  std::uint64_t identites_a_pseudonyme = 0;
  std::uint64_t identites_sans_forme = 0;
  std::uint64_t entrees_sans_pseudonyme = 0;
  std::uint64_t surfaces_ambigues = 0;
  std::uint64_t surfaces_sans_forme = 0;
  std::uint64_t surfaces_code_duplique = 0;
  std::uint64_t alias_pendants = 0;
  std::uint64_t codes_dupliques = 0;
  std::uint64_t occurrences_par_repli = 0;
  // Occurrences d'un substitut des paires qui tient lieu de plusieurs textes
  // réels différents (une forme de l'identité l'a emporté, ou la première).
  std::uint64_t occurrences_a_plusieurs_reels = 0;
  // Occurrences d'un substitut des paires qui tient lieu de deux valeurs
  // réelles que rien ne départage : laissées telles quelles, comptées avec
  // les surfaces ambiguës.
  std::uint64_t occurrences_ambigues_des_paires = 0;
  std::uint64_t occurrences_sans_forme = 0;
  std::uint64_t occurrences_code_duplique = 0;
  std::uint64_t occurrences_codes_table = 0;
  std::uint64_t contestees_au_rendu = 0;
  std::uint64_t etiquettes_inconnu = 0;
  // Paires du dossier dont le réel portait plus que le nom (ponctuation,
  // fin de ligne, marque de citation : « Kévin ;⏎> - ») : coupées au nom
  // pour rendre un texte neuf, ou écartées quand rien n'en reste.
  std::uint64_t paires_coupees_au_nom = 0;
  std::uint64_t paires_ecartees_hors_nom = 0;
  // Dans l'ordre du texte : chaque passage laissé tel quel, et chaque faux
  // nom mal écrit, rendu ou non.
  std::vector<PassageSignale> passages;

  // Toutes les occurrences rendues, identifiants directs compris.
  std::uint64_t total_rendues() const;
  // Les codes rendus, hors "tel", "mail", "site", "iban", "siret", "siren", "nir".
  std::uint64_t identites_rendues() const;

  bool operator==(const RapportDepseudonymisation&) const = default;
};

// "tel", "mail", "site", "iban", "siret", "siren" ou "nir".
bool est_code_d_identifiant(std::string_view code);

CarteInverse carte_inverse(std::span<const modele::EntreeCorrespondance> entrees,
                           RapportDepseudonymisation& rapport);

}  // namespace pseudonymisation::depseudonymisation

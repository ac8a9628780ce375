// La table de correspondance d'un dossier : ses entrées, leurs pseudonymes,
// les formes contestées, les dérogations et l'état de validation.
//
// Sa forme JSON compacte est le clair des fichiers chiffrés de la table et
// son SHA-256 l'empreinte d'attestation : un octet de différence invalide la
// table d'un utilisateur. L'écriture suit l'ordre de déclaration des champs,
// omet les optionnels absents et les listes vides nommées, et n'échoue
// jamais. La lecture est stricte (clé répétée, membre requis absent, type,
// plage d'entier, variante inconnue) et ne rend jamais de table partielle.
// Pour toute table écrite, relire puis réécrire redonne les mêmes octets.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json.hpp"

namespace pseudonymisation::modele {

enum class ModeSubstituts : std::uint8_t { Realistes, Codes };
enum class Genre : std::uint8_t { Feminin, Masculin, Inconnu };
enum class CategorieCorrespondance : std::uint8_t { Personne, Organisation };

std::string_view nom_json(ModeSubstituts mode);
std::string_view nom_json(Genre genre);
std::string_view nom_json(CategorieCorrespondance categorie);

struct Zozudanyme {
  struct Personne {
    std::string prenom;
    std::string nom;
    bool operator==(const Personne&) const = default;
  };
  struct Organisation {
    std::string racine;
    std::string suffixe;
    bool operator==(const Organisation&) const = default;
  };
  struct Jeton {
    std::string etiquette;  // par exemple [PERSONNE_3]
    bool operator==(const Jeton&) const = default;
  };

  std::variant<Personne, Organisation, Jeton> valeur;

  // Texte du substitut : les parties non vides jointes, ou l'étiquette telle
  // quelle.
  std::string complet() const;

  // Rang de l'étiquette [PREFIXE_N] qui ouvre `texte` ; la suite du texte
  // n'est pas examinée.
  static std::optional<std::uint64_t> rang_d_etiquette(std::string_view prefixe, std::string_view texte);
  // Première étiquette de préfixe quelconque (au moins deux capitales
  // ASCII) ; la vue pointe dans `texte`.
  static std::optional<std::string_view> premiere_etiquette_dans(std::string_view texte);

  bool operator==(const Zozudanyme&) const = default;
};

struct EntreeCorrespondance {
  std::string code;
  CategorieCorrespondance categorie = CategorieCorrespondance::Personne;
  Genre genre = Genre::Inconnu;
  std::optional<std::string> secteur;
  std::vector<std::string> formes_reelles;
  std::vector<std::string> formes_douteuses;
  std::optional<Zozudanyme> pseudonyme;
  std::optional<std::string> alias_de;
  std::uint32_t tirages = 0;

  bool operator==(const EntreeCorrespondance&) const = default;
};

struct FormeContestee {
  std::string forme;
  std::vector<std::string> codes;

  bool operator==(const FormeContestee&) const = default;
};

struct DerogationSegment {
  std::string segment_id;
  std::string motif;

  bool operator==(const DerogationSegment&) const = default;
};

struct TableCorrespondance {
  std::uint32_t version = 1;
  std::string dossier;
  std::uint64_t graine = 0;
  ModeSubstituts mode = ModeSubstituts::Realistes;
  std::int64_t decalage_dates_jours = 0;
  std::vector<EntreeCorrespondance> entrees;
  std::vector<FormeContestee> formes_contestees;
  std::vector<DerogationSegment> derogations;
  std::set<std::string> substituts_saisis;  // ordre des octets
  std::optional<std::string> validee_le;
  std::optional<std::string> validee_empreinte;

  // SHA-256 de la forme compacte sans les deux champs de validation.
  std::string empreinte_pour_validation() const;
  void invalider_validation();

  bool operator==(const TableCorrespondance&) const = default;
};

// Parties rognées de leurs blancs, vides écartées, jointes par une espace.
std::string joindre_non_vides(std::span<const std::string_view> parties);

// Une forme n'est douteuse que tant qu'elle est marquée douteuse au moins
// autant de fois qu'elle est listée (comparaison exacte après rognage).
bool forme_est_douteuse_parmi(std::span<const std::string> formes, std::span<const std::string> douteuses,
                              std::string_view forme);

// Forme compacte : le clair des fichiers chiffrés de la table.
std::string table_en_json(const TableCorrespondance& table);
json::Lu<TableCorrespondance> table_depuis_json(std::string_view octets);

json::Json en_json(const DerogationSegment& derogation);
json::Lu<DerogationSegment> lire_derogation(const json::Noeud& noeud);

}  // namespace pseudonymisation::modele

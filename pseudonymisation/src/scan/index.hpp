// Le balayage résiduel : ce qui reste de la table dans un texte déjà
// pseudonymisé.
//
// IndexScan::depuis_table range, pour chaque forme réelle et chaque forme
// contestée de la table, les variantes sous lesquelles on la cherche (clés
// indexables, soudures, mots de personne isolés), ses variantes d'un mot et
// ses variantes repliées, ainsi que les pseudonymes de la table soudés.
// IndexScan::scanner_avec_hotes lit un texte et rend un constat par portée
// distincte, triés par portée : suites de mots entiers, jetons contenant un
// mot indexé, sous-chaînes repliées, identifiants directs. Les substituts du
// programme et les hôtes gardés par l'opérateur ne sont jamais rapportés.
//
// Construire et balayer n'échouent jamais. Un index est construit une fois
// par table, puis seulement lu, de n'importe quel fil : ses automates sont
// dérivés à la fin de depuis_table et ne changent aucun résultat. Qui
// modifie les champs après coup doit reconstruire l'index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "hotes.hpp"
#include "modele/table.hpp"
#include "regex_fr.hpp"

namespace pseudonymisation::scan {

// Espèce d'une variante indexée, la plus basse d'abord.
enum class VarianteIndexee : std::uint8_t {
  FormeEntiere = 0,
  Soudure = 1,
  JetonDePersonne = 2,
};

// Une variante rangée dans `normes` sous son premier mot.
struct NormeIndexee {
  std::vector<std::string> reste;  // les mots après le premier
  std::set<std::string> codes;
  std::size_t nb_caracteres = 0;  // de la variante entière, espaces comprises
  bool douteuse = false;          // vrai tant que chaque apport était douteux
  VarianteIndexee variante = VarianteIndexee::FormeEntiere;

  bool operator==(const NormeIndexee&) const = default;
};

struct MotIndexe {
  std::string mot;
  std::size_t nb_caracteres = 0;
  std::set<std::string> codes;
  bool douteuse = false;

  bool operator==(const MotIndexe&) const = default;
};

struct RepliIndexe {
  std::string replie;
  std::set<std::string> codes;
  bool douteuse = false;

  bool operator==(const RepliIndexe&) const = default;
};

// Façon dont une portée a été trouvée en premier. Un identifiant direct
// vaut 3 plus sa NatureMotif.
enum class TypeConstat : std::uint8_t {
  FormeComplete = 0,
  JetonContenant = 1,
  SousChaineBrute = 2,
  MotifTelephone = 3,
  MotifCourriel = 4,
  MotifHote = 5,
  MotifIban = 6,
  MotifSiret = 7,
  MotifSiren = 8,
  MotifNir = 9,
};

constexpr TypeConstat type_motif(regex_fr::NatureMotif nature) {
  return static_cast<TypeConstat>(3 + static_cast<std::uint8_t>(nature));
}
constexpr bool est_motif(TypeConstat type) { return static_cast<std::uint8_t>(type) >= 3; }

// Libellés des espèces de constat, par valeur.
inline constexpr std::array<std::string_view, 10> LIBELLES_TYPE_CONSTAT = {
    "forme complète",    "jeton contenant", "sous-chaîne brute", "téléphone (regex)", "e-mail (regex)",
    "site (regex)",      "IBAN (regex)",    "SIRET (regex)",     "SIREN (regex)",     "NIR (regex)",
};
// Libellés d'origine, par valeur de variante plus un, l'absence d'abord.
inline constexpr std::array<std::string_view, 4> LIBELLES_ORIGINE = {
    "variante non renseignée",
    "forme entière",
    "soudure",
    "jeton de personne isolé",
};
// Pseudo-codes des identifiants directs, dans l'ordre de NatureMotif.
inline constexpr std::array<std::string_view, 7> PSEUDO_CODES_MOTIF = {
    "tel", "mail", "site", "iban", "siret", "siren", "nir",
};

std::string_view libelle_type_constat(TypeConstat type);
std::string_view libelle_origine(std::optional<VarianteIndexee> variante);

// Un constat résiduel ; positions en caractères du texte balayé, fin exclue.
struct ConstatScan {
  std::vector<std::string> codes;  // ordre des octets, sans doublon
  std::size_t debut = 0;
  std::size_t fin = 0;
  TypeConstat type_constat = TypeConstat::FormeComplete;
  std::optional<VarianteIndexee> variante;   // suites de mots entiers seulement
  std::optional<std::size_t> nb_caracteres;  // présent avec `variante`
  bool douteuse = false;

  bool operator==(const ConstatScan&) const = default;
};

namespace detail {
struct AccelerationScan;
}

// Hachage des clés de texte, pour chercher une vue sans construire de chaîne.
struct HachageTexte {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

template <typename V>
using TableTexte = std::unordered_map<std::string, V, HachageTexte, std::equal_to<>>;

class IndexScan {
 public:
  // Seuils fixés une fois pour toutes.
  static constexpr std::size_t min_car_inclusion = 4;  // plus court : entier, préfixe ou suffixe d'un jeton
  static constexpr std::size_t min_car_mot = 2;
  static constexpr std::size_t min_car_jeton = 2;
  static constexpr std::size_t min_car_replie = 5;

  static IndexScan depuis_table(const modele::TableCorrespondance& table);

  // Ajoute les variantes d'une forme (non rognée). Sert à depuis_table ;
  // après un appel direct, le balayage reconstruit ses automates à chaque
  // fois.
  void indexer(std::string_view forme, std::span<const std::string> codes, bool jetons, bool douteuse);

  // Constats triés par (début, fin), un par portée. `hotes` : décisions de
  // l'opérateur, ou nul. N'échoue jamais.
  std::vector<ConstatScan> scanner_avec_hotes(std::string_view texte,
                                              const hotes::DecisionsHotes* hotes = nullptr) const;

  TableTexte<std::vector<NormeIndexee>> normes;  // par premier mot
  std::vector<MotIndexe> mots;
  std::vector<RepliIndexe> replies;
  std::set<std::string> pseudonymes;  // normalisés, sans espaces

 private:
  TableTexte<std::size_t> rang_mots_;
  TableTexte<std::size_t> rang_replies_;
  std::shared_ptr<const detail::AccelerationScan> acceleration_;
};

// Retire les constats d'hôte et d'adresse électronique que la source ne
// porte pas : la substitution les a écrits (un hôte refait d'un faux nom),
// et le programme ne bloque pas une source sur ce qu'il a écrit lui-même.
// Hôte comparé sous sa forme canonique, adresse en minuscules, à la source
// en minuscules ; positions des constats en caractères de `texte`.
void retirer_motifs_ecrits(std::vector<ConstatScan>& constats, std::string_view texte, std::string_view source);

// Repli d'un texte : décomposition canonique, marques combinantes retirées,
// minuscule complète, seuls les caractères alphanumériques restent.
std::string replier(std::string_view texte);

// (surface, phrase autour) d'un constat dans le texte découpé en
// caractères ; les bornes sont ramenées à la longueur du texte.
std::pair<std::string, std::string> lire_occurrence(std::u32string_view caracteres, const ConstatScan& constat);

}  // namespace pseudonymisation::scan

// Couche JSON du moteur, au-dessus de nlohmann-json.
//
// Écriture : des valeurs `Json` (membres dans l'ordre d'insertion) vers les
// octets exacts des formes compacte et indentée. L'empreinte d'une table est
// le SHA-256 de sa forme compacte : ces octets sont figés par des tests.
//
// Lecture : un analyseur strict (RFC 8259, rien que des blancs après la
// valeur, UTF-8 valide, profondeur bornée) vers un arbre `Noeud` qui garde
// l'ordre et les doublons des membres et la position de chaque valeur, puis
// des aides de lecture d'enregistrement qui refusent une clé répétée, un
// membre requis absent, un type inattendu ou un entier hors de sa plage.
// Les échecs sont des textes qui finissent par " at line L column C".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace pseudonymisation::json {

using Json = nlohmann::ordered_json;

// Aucun blanc hors des chaînes.
std::string ecrire_compact(const Json& valeur);
// Un membre ou élément par ligne, deux espaces par niveau, ": " entre clé et
// valeur, [] et {} pour les vides, pas de saut de ligne final.
std::string ecrire_indente(const Json& valeur);

struct Position {
  std::size_t ligne = 1;
  std::size_t colonne = 0;
};

struct Noeud {
  enum class Sorte { Nul, Booleen, Naturel, Entier, Flottant, Texte, Tableau, Objet };

  Sorte sorte = Sorte::Nul;
  bool booleen = false;
  std::uint64_t naturel = 0;  // entier positif ou nul
  std::int64_t entier = 0;    // entier négatif
  double flottant = 0.0;
  std::string texte;          // chaîne, ou écriture brute d'un nombre flottant
  std::vector<Noeud> elements;
  std::vector<std::pair<std::string, Noeud>> membres;  // ordre et doublons gardés
  std::vector<Position> positions_cles;                // après chaque clé
  Position fin;                                        // après la valeur

  // Destructeur hors de la classe : clang n'instancie pas sinon la paire
  // de `membres` tant que Noeud est incomplet.
  Noeud() = default;
  Noeud(const Noeud&) = default;
  Noeud(Noeud&&) noexcept = default;
  Noeud& operator=(const Noeud&) = default;
  Noeud& operator=(Noeud&&) noexcept = default;
  ~Noeud();
};

using Echec = std::string;

template <typename T>
using Lu = std::expected<T, Echec>;

// Profondeur d'imbrication au-delà de laquelle l'analyse échoue.
inline constexpr std::size_t kProfondeurMax = 128;

Lu<Noeud> analyser(std::string_view texte);

// " at line L column C" ajouté au message.
Echec a_la_position(std::string_view message, Position position);

// Ce qu'on a trouvé, pour les messages "invalid type" :
// `string "x"`, `integer `5``, `floating point `1.5``, `boolean `true``,
// `null`, `sequence`, `map`.
std::string decrire(const Noeud& noeud);

Echec type_invalide(const Noeud& trouve, std::string_view attendu);

// Vue sur les membres d'un enregistrement.
class Objet {
 public:
  // Refuse autre chose qu'un objet et une clé répétée.
  static Lu<Objet> ouvrir(const Noeud& noeud, std::string_view attendu);
  // Accepte aussi un tableau de valeurs dans l'ordre de `noms` ; des
  // éléments manquants en fin laissent les champs absents.
  static Lu<Objet> ouvrir_ou_sequence(const Noeud& noeud, std::string_view attendu,
                                      std::span<const std::string_view> noms);

  // nullptr si absent.
  const Noeud* champ(std::string_view cle) const;
  // Absent : "missing field `cle`" (ou la longueur invalide d'une séquence).
  Lu<const Noeud*> requis(std::string_view cle) const;
  // Présent et non nul, sinon nullptr.
  const Noeud* optionnel(std::string_view cle) const;

  Position fin() const { return fin_; }

 private:
  std::vector<std::pair<std::string_view, const Noeud*>> membres_;
  Position fin_;
  std::string attendu_;
  bool sequence_ = false;
  std::size_t longueur_sequence_ = 0;
  std::size_t champs_sequence_ = 0;
};

Lu<std::string> lire_texte(const Noeud& noeud);
// Entier positif ou nul au plus `max` ; `nom_type` pour le message ("u32").
Lu<std::uint64_t> lire_naturel(const Noeud& noeud, std::uint64_t max, std::string_view nom_type);
Lu<std::int64_t> lire_entier(const Noeud& noeud);
Lu<bool> lire_booleen(const Noeud& noeud);

// "unknown variant `x`, expected `a` or `b`" (forme des listes de noms).
Echec variante_inconnue(const Noeud& noeud, std::string_view trouve, std::span<const std::string_view> noms);

}  // namespace pseudonymisation::json

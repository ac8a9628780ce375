// Lecteur XML en flux, écrit ici pour ne jamais charger d'entité externe ni
// développer une définition d'entité : la déclaration de type de document est
// sautée en bloc, et chaque référence (&nom; ou &#n;) sort comme un événement
// que l'appelant résout lui-même.
//
// Le lecteur vérifie que chaque balise fermante répond à l'élément ouvert,
// refuse un élément resté ouvert en fin de texte et borne l'imbrication.
// Il ne rogne ni ne fusionne les données textuelles, et rend une balise
// auto-fermante comme un seul événement `Vide`. Les vues rendues pointent
// dans le texte lu (ou dans le lecteur pour l'espace de noms) et restent
// valides jusqu'à l'appel suivant de `suivant`.
#pragma once

#include <cstddef>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pseudonymisation::ingestion {

inline constexpr std::size_t PROFONDEUR_XML_MAX = 65536;
// Déclarations d'espaces de noms en vigueur à la fois ; un document réel en
// a quelques dizaines.
inline constexpr std::size_t LIAISONS_XML_MAX = 65536;

// Le nom d'un élément ou d'un attribut sans son préfixe d'espace de noms
// (« w:t » → « t »).
inline std::string_view nom_local(std::string_view nom) {
  const auto deux_points = nom.find(':');
  return deux_points == std::string_view::npos ? nom : nom.substr(deux_points + 1);
}

enum class GenreXml {
  Debut,         // balise ouvrante
  Fin,           // balise fermante
  Vide,          // balise auto-fermante
  Texte,         // données textuelles brutes, fins de ligne non normalisées
  CData,         // contenu d'une section CDATA
  Reference,     // &nom; ; `nom` est ce qui sépare & de ; (« #233 », « amp »)
  Commentaire,
  Declaration,   // <?xml …?>
  Instruction,   // autre instruction de traitement
  TypeDocument,  // <!DOCTYPE …>, sous-ensemble interne compris
  FinDocument,
};

struct EvenementXml {
  GenreXml genre = GenreXml::FinDocument;
  std::string_view nom;          // nom qualifié (balises) ou nom de référence
  std::string_view texte;        // Texte, CData
  std::string_view espace_noms;  // balises, si la résolution est demandée ; vide : aucun
  std::string_view attributs;    // Debut, Vide : texte brut des attributs, non interprété
};

class LecteurXml {
 public:
  LecteurXml(std::string_view texte, bool resoudre_espaces_noms);

  // Événement suivant, ou la description française de l'erreur de forme.
  std::expected<EvenementXml, std::string> suivant();

 private:
  struct Liaison {
    std::string_view prefixe;
    std::string_view uri;
    std::size_t precedente;  // liaison du même préfixe qu'elle masque, ou kAucune
    bool uri_possedee;       // l'URI vit dans `uris_resolues_`
  };
  static constexpr std::size_t kAucune = static_cast<std::size_t>(-1);

  std::expected<EvenementXml, std::string> lire_balise();
  std::expected<EvenementXml, std::string> lire_balise_ouvrante();
  std::expected<EvenementXml, std::string> lire_balise_fermante();
  std::expected<EvenementXml, std::string> lire_exclamation();
  std::expected<EvenementXml, std::string> lire_instruction();
  std::expected<EvenementXml, std::string> lire_reference();
  std::string_view lire_nom();
  void sauter_blancs();
  std::string_view resoudre(std::string_view nom_qualifie) const;
  bool lier(std::string_view prefixe, std::string_view valeur_brute);
  void retirer_liaisons(std::size_t n);
  std::string position() const;

  std::string_view texte_;
  std::size_t pos_ = 0;
  bool espaces_noms_;
  bool termine_ = false;
  std::vector<std::string_view> ouverts_;
  // Liaisons d'espaces de noms en vigueur, dans l'ordre des déclarations, et
  // pour chaque préfixe la dernière : une recherche ne parcourt pas toutes
  // les déclarations. Préfixes et URI sans référence pointent dans le texte
  // lu ; une URI dont les références sont résolues vit dans `uris_resolues_`
  // (std::deque garde les vues stables quand on empile).
  std::vector<Liaison> liaisons_;
  std::unordered_map<std::string_view, std::size_t> derniere_par_prefixe_;
  std::deque<std::string> uris_resolues_;
  std::vector<std::size_t> liaisons_par_element_;
  std::size_t a_retirer_ = 0;  // liaisons d'une balise Fin ou Vide, retirées au tour suivant
  bool retirer_en_attente_ = false;
};

// Valeur d'une référence de caractère (« #233 », « #xE9 ») : absente si la
// forme est mauvaise ou si elle ne nomme pas une valeur scalaire non nulle.
std::optional<char32_t> resoudre_reference_caractere(std::string_view nom);

// Caractère d'une des cinq entités prédéfinies, ou absent.
std::optional<char> entite_predefinie(std::string_view nom);

// Ajoute `texte` à `sortie` en ramenant CR LF et CR seul à LF.
void ajouter_fins_de_ligne_xml(std::string& sortie, std::string_view texte);

}  // namespace pseudonymisation::ingestion

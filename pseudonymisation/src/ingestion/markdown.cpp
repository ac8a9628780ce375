#include "ingestion/markdown.hpp"

#include <vector>

#include "ingestion/decodage.hpp"
#include "ingestion/normalisation.hpp"
#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

// Retire les blancs Unicode en tête.
std::string_view sans_blancs_en_tete(std::string_view t) {
  std::size_t pos = 0;
  while (pos < t.size()) {
    std::size_t suivant = pos;
    const char32_t c = unicode::lire_scalaire(t, suivant);
    if (!unicode::est_espace_blanc(c)) break;
    pos = suivant;
  }
  return t.substr(pos);
}

std::string_view sans_marques_de_bloc(std::string_view t) {
  while (true) {
    const std::size_t longueur = t.size();
    std::size_t chevrons = 0;
    while (chevrons < t.size() && t[chevrons] == '>') ++chevrons;
    t = sans_blancs_en_tete(t.substr(chevrons));
    if (t.starts_with('#')) {
      std::size_t dieses = 0;
      while (dieses < t.size() && t[dieses] == '#') ++dieses;
      if (dieses == t.size()) t = {};
      else if (t[dieses] == ' ') t = sans_blancs_en_tete(t.substr(dieses));
    }
    if (t.starts_with("- ")) t.remove_prefix(2);
    if (t.starts_with("* ")) t.remove_prefix(2);
    if (t.starts_with("+ ")) t.remove_prefix(2);
    std::size_t chiffres = 0;
    while (chiffres < t.size() && t[chiffres] >= '0' && t[chiffres] <= '9') ++chiffres;
    if (chiffres > 0 && t.substr(chiffres).starts_with(". ")) t.remove_prefix(chiffres + 2);
    if (t.size() == longueur) return t;
  }
}

// Prochaine occurrence de `c` à partir de `depuis`, gardée d'un appel à
// l'autre : les positions demandées ne font que croître, si bien que la
// ligne n'est parcourue qu'une fois pour chaque caractère cherché (une
// ligne de « [ » sans « ] » coûtait un parcours par crochet).
class Prochain {
 public:
  Prochain(std::string_view t, char c) : t_(t), c_(c) {}
  std::size_t depuis(std::size_t p) {
    if (!connu_ || (trouve_ != std::string_view::npos && trouve_ < p)) {
      trouve_ = t_.find(c_, p);
      connu_ = true;
    }
    return trouve_;
  }

 private:
  std::string_view t_;
  char c_;
  std::size_t trouve_ = std::string_view::npos;
  bool connu_ = false;
};

// [texte](cible) devient texte ; ![alt](cible) devient alt.
void ajouter_sans_liens(std::string& sortie, std::string_view t) {
  const std::size_t debut_ligne = sortie.size();
  Prochain crochet(t, ']');
  Prochain parenthese_fermante(t, ')');
  std::size_t i = 0;
  while (i < t.size()) {
    if (t[i] == '[') {
      const auto fermant = crochet.depuis(i + 1);
      if (fermant != std::string_view::npos && fermant + 1 < t.size() && t[fermant + 1] == '(') {
        const auto parenthese = parenthese_fermante.depuis(fermant + 2);
        if (parenthese != std::string_view::npos) {
          if (sortie.size() > debut_ligne && sortie.back() == '!') sortie.pop_back();
          sortie.append(t.substr(i + 1, fermant - i - 1));
          i = parenthese + 1;
          continue;
        }
      }
    }
    sortie.push_back(t[i]);
    ++i;
  }
}

// Le genre d'une ligne hors clôture, pour savoir où finit un paragraphe.
enum class GenreLigne { Blanche, Prose, Titre, Liste, Citation };

GenreLigne genre_de_ligne(std::string_view t) {
  if (t.empty()) return GenreLigne::Blanche;
  if (t.starts_with('>')) return GenreLigne::Citation;
  if (t.starts_with('#')) {
    std::size_t dieses = 0;
    while (dieses < t.size() && t[dieses] == '#') ++dieses;
    if (dieses == t.size() || t[dieses] == ' ') return GenreLigne::Titre;
  }
  if (t.starts_with("- ") || t.starts_with("* ") || t.starts_with("+ ")) return GenreLigne::Liste;
  std::size_t chiffres = 0;
  while (chiffres < t.size() && t[chiffres] >= '0' && t[chiffres] <= '9') ++chiffres;
  if (chiffres > 0 && t.substr(chiffres).starts_with(". ")) return GenreLigne::Liste;
  return GenreLigne::Prose;
}

// La source a-t-elle une ligne blanche hors clôture ?
bool a_une_ligne_blanche(std::string_view source) {
  bool cloture = false;
  std::size_t pos = 0;
  while (pos < source.size()) {
    auto fin = source.find('\n', pos);
    if (fin == std::string_view::npos) fin = source.size();
    const std::string_view t = sans_blancs_en_tete(source.substr(pos, fin - pos));
    pos = fin + 1;
    if (t.starts_with("```") || t.starts_with("~~~")) cloture = !cloture;
    else if (!cloture && (t.empty() || t == "\r")) return true;
  }
  return false;
}

}  // namespace

Resultat<std::string> texte_depuis_markdown(std::string_view octets) {
  auto decode = decoder_texte(octets);
  if (!decode) return decode;
  const std::string_view source = *decode;

  // Un paragraphe finit aussi sans ligne blanche : avant et après un titre,
  // une clôture ou une citation, avant chaque élément de liste ; dans une
  // source sans aucune ligne blanche, là où une ligne de texte finit une
  // phrase et la suivante commence par une majuscule. Une ligne blanche
  // ajoutée l'y marque, pour que le découpage y coupe.
  const bool sans_ligne_blanche = !a_une_ligne_blanche(source);
  std::string sortie;
  sortie.reserve(source.size());
  bool cloture = false;
  bool premiere = true;
  bool coupure = false;
  GenreLigne precedente = GenreLigne::Blanche;
  std::size_t debut_precedente = 0;
  std::size_t pos = 0;
  while (pos < source.size()) {
    auto fin = source.find('\n', pos);
    const bool derniere = fin == std::string_view::npos;
    if (derniere) fin = source.size();
    std::string_view ligne = source.substr(pos, fin - pos);
    pos = derniere ? source.size() : fin + 1;
    if (!derniere && ligne.ends_with('\r')) ligne.remove_suffix(1);

    const std::string_view t = sans_blancs_en_tete(ligne);
    if (t.starts_with("```") || t.starts_with("~~~")) {
      cloture = !cloture;
      coupure = true;
      precedente = GenreLigne::Blanche;
      continue;
    }
    const GenreLigne genre = cloture ? GenreLigne::Prose : genre_de_ligne(t);
    if (!cloture) {
      coupure = coupure || genre == GenreLigne::Titre || genre == GenreLigne::Liste ||
                precedente == GenreLigne::Titre || (genre == GenreLigne::Citation) != (precedente == GenreLigne::Citation);
    }
    std::string contenu;
    if (cloture) {
      contenu = ligne;
    } else if (t == "---" || t == "***" || t == "___" || t == "----") {
    } else {
      ajouter_sans_liens(contenu, sans_marques_de_bloc(t));
    }
    if (!cloture && sans_ligne_blanche && genre == GenreLigne::Prose && precedente == GenreLigne::Prose &&
        ligne_finit_une_phrase(std::string_view(sortie).substr(debut_precedente)) &&
        ligne_commence_par_une_majuscule(contenu))
      coupure = true;
    if (!premiere) sortie.append(coupure ? "\n\n" : "\n");
    debut_precedente = sortie.size();
    sortie.append(contenu);
    premiere = false;
    coupure = false;
    precedente = genre;
  }
  return sortie;
}

}  // namespace pseudonymisation::ingestion

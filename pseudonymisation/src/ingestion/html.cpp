#include "ingestion/html.hpp"

#include <gumbo.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ingestion/decodage.hpp"

namespace pseudonymisation::ingestion {

namespace {

struct Tache {
  const GumboNode* noeud;  // nul : saut de ligne en attente
  std::size_t profondeur;
};

bool est_ignore(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_SVG:
      return true;
    default:
      return false;
  }
}

bool est_bloc(GumboTag t) {
  switch (t) {
    case GUMBO_TAG_P: case GUMBO_TAG_BR: case GUMBO_TAG_LI: case GUMBO_TAG_TR: case GUMBO_TAG_TD:
    case GUMBO_TAG_TH: case GUMBO_TAG_H1: case GUMBO_TAG_H2: case GUMBO_TAG_H3: case GUMBO_TAG_H4:
    case GUMBO_TAG_H5: case GUMBO_TAG_H6: case GUMBO_TAG_UL: case GUMBO_TAG_OL: case GUMBO_TAG_DL:
    case GUMBO_TAG_DT: case GUMBO_TAG_DD: case GUMBO_TAG_HR: case GUMBO_TAG_DIV: case GUMBO_TAG_PRE:
    case GUMBO_TAG_TABLE: case GUMBO_TAG_HEADER: case GUMBO_TAG_FOOTER: case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE: case GUMBO_TAG_BLOCKQUOTE: case GUMBO_TAG_FIGCAPTION:
      return true;
    default:
      return false;
  }
}

// gumbo libère son arbre récursivement : un arbre très profond userait la
// pile. Ses allocations sont donc chaînées ici et rendues d'un coup, sans
// parcourir l'arbre. L'en-tête de 16 octets garde l'alignement de malloc.
struct alignas(16) Entete {
  Entete* precedent;
  Entete* suivant;
};

struct Allocations {
  Entete* tete = nullptr;
  ~Allocations() {
    while (tete != nullptr) {
      Entete* suivant = tete->suivant;
      std::free(tete);
      tete = suivant;
    }
  }
};

void* allouer(void* donnees, std::size_t taille) {
  auto* a = static_cast<Allocations*>(donnees);
  auto* e = static_cast<Entete*>(std::malloc(sizeof(Entete) + taille));
  if (e == nullptr) std::abort();
  e->precedent = nullptr;
  e->suivant = a->tete;
  if (a->tete != nullptr) a->tete->precedent = e;
  a->tete = e;
  return e + 1;
}

void liberer(void* donnees, void* p) {
  if (p == nullptr) return;
  auto* a = static_cast<Allocations*>(donnees);
  Entete* e = static_cast<Entete*>(p) - 1;
  if (e->precedent != nullptr) e->precedent->suivant = e->suivant;
  else a->tete = e->suivant;
  if (e->suivant != nullptr) e->suivant->precedent = e->precedent;
  std::free(e);
}

class PileEstimee {
 public:
  std::size_t taille() const { return pile_.size(); }
  bool etrangers_ouverts() const { return !position("svg").empty() || !position("math").empty(); }

  void empiler(const std::string& nom) {
    positions_[nom].push_back(pile_.size());
    pile_.push_back(nom);
  }

  // Dépile jusqu'à l'élément ouvert le plus proche parmi `cibles`, sauf si
  // un élément de `bornes` est plus proche.
  void fermer(std::initializer_list<std::string_view> cibles, std::initializer_list<std::string_view> bornes = {}) {
    std::optional<std::size_t> cible;
    for (auto n : cibles)
      if (const auto& p = position(n); !p.empty() && (!cible || p.back() > *cible)) cible = p.back();
    if (!cible) return;
    for (auto n : bornes)
      if (const auto& p = position(n); !p.empty() && p.back() > *cible) return;
    while (pile_.size() > *cible) {
      positions_[pile_.back()].pop_back();
      pile_.pop_back();
    }
  }

 private:
  const std::vector<std::size_t>& position(std::string_view nom) const {
    static const std::vector<std::size_t> aucune;
    const auto it = positions_.find(std::string(nom));
    return it == positions_.end() ? aucune : it->second;
  }

  std::vector<std::string> pile_;
  std::unordered_map<std::string, std::vector<std::size_t>> positions_;
};

// Estimation, avant gumbo, de la profondeur des éléments ouverts. gumbo
// parcourt sa pile d'éléments ouverts à chaque balise : un arbre très profond
// lui coûte un temps quadratique. Les fermetures implicites courantes (p, li,
// dd, dt, cellules et lignes de tableau, option, a, titres) sont appliquées
// et toute fermante dépile : l'estimation reste sous la profondeur réelle,
// si bien qu'une page refusée ici le serait aussi par le parcours.
bool trop_profond_pour_gumbo(std::string_view t) {
  static const std::unordered_set<std::string_view> vides = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
      "track", "wbr", "keygen", "basefont", "bgsound", "frame", "image", "html", "head", "body"};
  static const std::unordered_set<std::string_view> texte_brut = {
      "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "noscript", "plaintext"};
  static const std::unordered_set<std::string_view> ferment_p = {
      "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
      "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
      "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form", "table",
      "li", "dd", "dt"};
  static const std::unordered_set<std::string_view> memes_fermes = {"a", "button", "nobr", "form", "select",
                                                                     "caption", "colgroup"};
  const auto nom_minuscule = [&](std::size_t& i) {
    std::string nom;
    while (i < t.size() && (std::isalnum(static_cast<unsigned char>(t[i])) || t[i] == '-' || t[i] == ':')) {
      nom.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(t[i]))));
      ++i;
    }
    return nom;
  };
  PileEstimee pile;
  std::size_t i = 0;
  while (i < t.size()) {
    const auto lt = t.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (i >= t.size()) break;
    if (t.substr(lt).starts_with("<!--")) {
      const auto fin = t.find("-->", lt + 4);
      i = fin == std::string_view::npos ? t.size() : fin + 3;
      continue;
    }
    if (t[i] == '!' || t[i] == '?') {
      const auto fin = t.find('>', i);
      i = fin == std::string_view::npos ? t.size() : fin + 1;
      continue;
    }
    const bool fermante = t[i] == '/';
    if (fermante) ++i;
    if (i >= t.size() || !std::isalpha(static_cast<unsigned char>(t[i]))) continue;
    const std::string nom = nom_minuscule(i);
    bool auto_fermante = false;
    while (i < t.size() && t[i] != '>') {
      if (t[i] == '"' || t[i] == '\'') {
        const auto fin = t.find(t[i], i + 1);
        i = fin == std::string_view::npos ? t.size() : fin + 1;
        continue;
      }
      ++i;
    }
    if (i < t.size()) {
      auto_fermante = t[i - 1] == '/';
      ++i;
    }
    if (fermante) {
      pile.fermer({nom});
      continue;
    }
    if (texte_brut.contains(nom)) {
      if (nom == "plaintext") break;
      // Contenu brut jusqu'à la fermante du même nom.
      std::size_t j = i;
      i = t.size();
      while (true) {
        const auto f = t.find("</", j);
        if (f == std::string_view::npos) break;
        std::size_t k = f + 2;
        if (nom_minuscule(k) == nom) {
          i = f;
          break;
        }
        j = f + 2;
      }
      continue;
    }
    if (vides.contains(nom) || (auto_fermante && pile.etrangers_ouverts())) continue;
    if (ferment_p.contains(nom))
      pile.fermer({"p"}, {"button", "table", "td", "th", "caption", "template", "svg", "math"});
    if (nom == "li") pile.fermer({"li"}, {"ul", "ol", "table"});
    if (nom == "dd" || nom == "dt") pile.fermer({"dd", "dt"}, {"dl", "table"});
    if (nom == "td" || nom == "th" || nom == "tr" || nom == "tbody" || nom == "thead" || nom == "tfoot")
      pile.fermer({"td", "th"}, {"tr", "table"});
    if (nom == "tr" || nom == "tbody" || nom == "thead" || nom == "tfoot")
      pile.fermer({"tr"}, {"table", "tbody", "thead", "tfoot"});
    if (nom == "tbody" || nom == "thead" || nom == "tfoot") pile.fermer({"tbody", "thead", "tfoot"}, {"table"});
    if (nom == "option" || nom == "optgroup") pile.fermer({"option"}, {"select"});
    if (memes_fermes.contains(nom)) pile.fermer({nom});
    if (nom.size() == 2 && nom[0] == 'h' && nom[1] >= '1' && nom[1] <= '6')
      pile.fermer({"h1", "h2", "h3", "h4", "h5", "h6"}, {"div", "section", "article", "body", "td", "li"});
    pile.empiler(nom);
    // Le document, html et body s'ajoutent à la profondeur de l'arbre.
    if (pile.taille() + 2 > PROFONDEUR_HTML_MAX) return true;
  }
  return false;
}

void parcourir(const GumboVector& enfants, std::size_t profondeur, std::vector<Tache>& pile) {
  for (unsigned i = enfants.length; i > 0; --i)
    pile.push_back({static_cast<const GumboNode*>(enfants.data[i - 1]), profondeur + 1});
}

Erreur trop_profond() {
  return Erreur::lecture_source("HTML trop profond : plus de " + std::to_string(PROFONDEUR_HTML_MAX) +
                                " niveaux — refus");
}

}  // namespace

Resultat<std::string> texte_depuis_html(std::string_view octets) {
  auto decode = decoder_texte(octets);
  if (!decode) return decode;
  const std::string& source = *decode;

  if (trop_profond_pour_gumbo(source)) return echec(trop_profond());

  Allocations allocations;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = allouer;
  options.deallocator = liberer;
  options.userdata = &allocations;
  // Les erreurs d'analyse ne changent pas l'arbre ; on n'en garde que peu.
  options.max_errors = 16;
  GumboOutput* sortie = gumbo_parse_with_options(&options, source.data(), source.size());
  if (sortie == nullptr || sortie->document == nullptr)
    return echec(Erreur::lecture_source("html : l'analyseur n'a rendu aucun arbre"));

  std::string texte;
  texte.reserve(source.size() / 2);
  std::vector<Tache> pile{{sortie->document, 0}};
  while (!pile.empty()) {
    const Tache tache = pile.back();
    pile.pop_back();
    if (tache.noeud == nullptr) {
      texte.push_back('\n');
      continue;
    }
    if (tache.profondeur > PROFONDEUR_HTML_MAX) return echec(trop_profond());
    const GumboNode* n = tache.noeud;
    switch (n->type) {
      case GUMBO_NODE_DOCUMENT:
        parcourir(n->v.document.children, tache.profondeur, pile);
        break;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_CDATA:
      case GUMBO_NODE_WHITESPACE:
        texte.append(n->v.text.text);
        break;
      case GUMBO_NODE_COMMENT:
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboTag t = n->v.element.tag;
        if (n->type == GUMBO_NODE_TEMPLATE || est_ignore(t)) break;
        if (est_bloc(t)) {
          texte.push_back('\n');
          pile.push_back({nullptr, 0});
        }
        parcourir(n->v.element.children, tache.profondeur, pile);
        break;
      }
    }
  }
  // L'arbre n'est pas détruit par gumbo : `allocations` rend tout.
  return texte;
}

}  // namespace pseudonymisation::ingestion

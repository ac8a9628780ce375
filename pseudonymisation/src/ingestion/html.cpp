#include "ingestion/html.hpp"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <functional>
#include <cstdlib>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ingestion/decodage.hpp"
#include "ingestion/pdf.hpp"
#include "ingestion/plafond.hpp"

namespace pseudonymisation::ingestion {

namespace {

struct Tache {
  const GumboNode* noeud;  // nul : saut de ligne en attente
  std::size_t profondeur;
};

bool est_ignore(GumboTag t) {
  switch (t) {
    // Le titre n'est jamais montré, même égaré dans le corps.
    case GUMBO_TAG_TITLE:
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
// parcourir l'arbre. Elles sont aussi comptées : au-delà du budget, ou si
// malloc échoue, l'analyse est abandonnée par longjmp. C'est sans fuite
// (tout ce que gumbo tient vient d'ici et `~Allocations` le rend) et sans
// destructeur sauté (seules des trames C de gumbo et `allouer` séparent le
// saut de son point de reprise). L'en-tête garde l'alignement de malloc.
struct alignas(16) Entete {
  Entete* precedent;
  Entete* suivant;
  std::size_t taille;
};

struct Allocations {
  Entete* tete = nullptr;
  std::size_t octets = 0;
  std::size_t budget = ARBRE_HTML_OCTETS_MAX;
  bool depasse = false;
  std::jmp_buf reprise;
  ~Allocations() {
    while (tete != nullptr) {
      Entete* suivant = tete->suivant;
      std::free(tete);
      tete = suivant;
    }
  }
};

// Ce que coûte vraiment une allocation au budget : l'en-tête ci-dessus et
// celui de malloc comptent aussi. Sans eux, un arbre de petits nœuds
// prenait en mémoire deux fois son budget.
constexpr std::size_t kSurcoutAllocation = sizeof(Entete) + 16;

void* allouer(void* donnees, std::size_t taille) {
  auto* a = static_cast<Allocations*>(donnees);
  const std::size_t reste = a->budget - std::min(a->budget, a->octets);
  if (taille > reste || kSurcoutAllocation > reste - taille) {
    a->depasse = true;
    std::longjmp(a->reprise, 1);
  }
  auto* e = static_cast<Entete*>(std::malloc(sizeof(Entete) + taille));
  if (e == nullptr) {
    a->depasse = true;
    std::longjmp(a->reprise, 1);
  }
  a->octets += taille + kSurcoutAllocation;
  e->precedent = nullptr;
  e->suivant = a->tete;
  e->taille = taille;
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
  a->octets -= e->taille + kSurcoutAllocation;
  std::free(e);
}

// Rien d'autre que des scalaires entre setjmp et le retour : voir Allocations.
GumboOutput* analyser_sous_budget(Allocations& a, const GumboOptions& options, const std::string& source) {
  if (setjmp(a.reprise) != 0) return nullptr;
  return gumbo_parse_with_options(&options, source.data(), source.size());
}

// Catégories d'éléments dont dépendent les fermetures implicites.
enum Categorie : unsigned {
  kSpecial = 1,    // éléments « spéciaux » : une fermante inconnue s'y arrête
  kPortee = 2,     // bornes de la portée ordinaire
  kArretLi = 4,    // spéciaux hors address, div et p : où s'arrête la fermeture d'un li, dd, dt
  kMode = 8,       // éléments qui fixent le mode d'insertion (tableaux, gabarit, select)
  kEtranger = 16,  // racines svg et math
  kHtml = 32,      // élément HTML, ou point d'intégration où les règles HTML reprennent
};
constexpr unsigned kNombreCategories = 6;

enum Espace { kEspaceHtml, kEspaceSvg, kEspaceMath };

// Élément ouvert dans du contenu étranger (espace svg ou math) : seuls les
// points d'intégration rendent la main aux règles HTML.
unsigned categories_etrangeres(std::string_view nom, Espace espace, bool annotation_html) {
  const bool integration =
      (espace == kEspaceSvg && (nom == "foreignobject" || nom == "desc" || nom == "title")) ||
      (espace == kEspaceMath && (nom == "mi" || nom == "mo" || nom == "mn" || nom == "ms" || nom == "mtext" ||
                                 (nom == "annotation-xml" && annotation_html)));
  return integration ? kHtml | kSpecial | kPortee | kArretLi : 0u;
}

unsigned categories(std::string_view nom) {
  static const std::unordered_set<std::string_view> speciaux = {
      "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body",
      "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt",
      "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3",
      "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li",
      "link", "listing", "main", "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript",
      "object", "ol", "p", "param", "plaintext", "pre", "script", "section", "select", "source", "style",
      "summary", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr",
      "track", "ul", "wbr", "xmp", "svg", "math"};
  static const std::unordered_set<std::string_view> portee = {"applet", "caption", "html", "table", "td", "th",
                                                               "marquee", "object", "template", "svg", "math"};
  static const std::unordered_set<std::string_view> mode = {"td", "th", "tr", "tbody", "thead", "tfoot",
                                                             "caption", "colgroup", "table", "template", "select"};
  unsigned c = 0;
  if (speciaux.contains(nom)) c |= kSpecial;
  if (portee.contains(nom)) c |= kPortee;
  if ((c & kSpecial) && nom != "address" && nom != "div" && nom != "p") c |= kArretLi;
  if (mode.contains(nom)) c |= kMode;
  if (nom == "svg" || nom == "math") c |= kEtranger;
  else c |= kHtml;
  return c;
}

// La pile des éléments ouverts telle que gumbo la tiendra, estimée par
// excès : on ne dépile que là où gumbo dépile au moins autant. Chaque
// opération coûte un temps constant amorti.
class PileEstimee {
 public:
  static constexpr std::size_t kAucune = static_cast<std::size_t>(-1);

  std::size_t taille() const { return pile_.size(); }
  const std::string& sommet() const {
    static const std::string vide;
    return pile_.empty() ? vide : pile_.back().nom;
  }
  // Position de l'élément ouvert le plus proche de ce nom, kAucune sinon.
  std::size_t position(std::string_view nom) const {
    const auto it = positions_.find(nom);
    return it == positions_.end() || it->second.empty() ? kAucune : it->second.back();
  }
  std::size_t plus_proche(unsigned categorie) const {
    std::size_t p = kAucune;
    for (unsigned k = 0; k < kNombreCategories; ++k)
      if ((categorie & (1u << k)) && !par_categorie_[k].empty())
        p = p == kAucune ? par_categorie_[k].back() : std::max(p, par_categorie_[k].back());
    return p;
  }
  const std::string& nom_en(std::size_t position) const { return pile_[position].nom; }
  // Vrai si `p` est ouvert et qu'aucun élément de `bornes` (catégorie) ni
  // de `autres` n'est plus proche.
  bool en_portee(std::size_t p, unsigned bornes, std::initializer_list<std::string_view> autres = {}) const {
    if (p == kAucune) return false;
    const std::size_t b = plus_proche(bornes);
    if (b != kAucune && b > p) return false;
    for (auto n : autres)
      if (const std::size_t q = position(n); q != kAucune && q > p) return false;
    return true;
  }
  // Le nœud courant est svg ou math : gumbo y suit les règles du contenu étranger.
  bool etranger() const { return !pile_.empty() && !(pile_.back().categories & kHtml); }

  // `etranger` : ouvert dans du contenu étranger, dans l'espace de son parent.
  void empiler(const std::string& nom, bool etranger = false, bool annotation_html = false) {
    Espace espace = kEspaceHtml;
    unsigned c;
    if (etranger) {
      espace = pile_.empty() ? kEspaceSvg : pile_.back().espace;
      if (espace == kEspaceHtml) espace = kEspaceSvg;
      c = categories_etrangeres(nom, espace, annotation_html);
    } else {
      c = categories(nom);
      if (nom == "svg") espace = kEspaceSvg;
      if (nom == "math") espace = kEspaceMath;
    }
    const std::size_t p = pile_.size();
    pile_.push_back({nom, c, espace});
    positions_[nom].push_back(p);
    for (unsigned k = 0; k < kNombreCategories; ++k)
      if (c & (1u << k)) par_categorie_[k].push_back(p);
  }
  // Dépile jusqu'à `p` compris.
  void depiler_jusqua(std::size_t p) {
    while (p != kAucune && pile_.size() > p) depiler();
  }
  // Dépile ce qui est au-dessus de `p`, `p` restant ouvert.
  void depiler_au_dessus(std::size_t p) {
    while (p != kAucune && pile_.size() > p + 1) depiler();
  }
  void depiler() {
    const Element& e = pile_.back();
    positions_.find(e.nom)->second.pop_back();
    for (unsigned k = 0; k < kNombreCategories; ++k)
      if (e.categories & (1u << k)) par_categorie_[k].pop_back();
    pile_.pop_back();
  }

 private:
  struct Element {
    std::string nom;
    unsigned categories;
    Espace espace;
  };
  struct Hachage {
    using is_transparent = void;
    std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
  };
  std::vector<Element> pile_;
  std::unordered_map<std::string, std::vector<std::size_t>, Hachage, std::equal_to<>> positions_;
  std::vector<std::size_t> par_categorie_[kNombreCategories];
};

bool est_blanc_html(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool est_lettre_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char en_minuscule(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Une balise lue comme le fait l'analyse HTML5 : nom jusqu'au blanc, « / »
// ou « > » ; attributs avec valeurs entre guillemets ou nues. Un « " » au
// milieu d'un nom d'attribut n'ouvre rien.
struct Balise {
  std::string nom;         // en minuscules ASCII
  std::size_t fin = 0;     // après le « > » ; npos si l'entrée finit dans la balise
  bool auto_fermante = false;
  std::vector<std::pair<std::size_t, std::size_t>> attributs;  // [début, fin) de chaque attribut
  std::size_t fin_nom = 0;
};

// `i` : le premier caractère du nom.
Balise lire_balise(std::string_view t, std::size_t i) {
  Balise b;
  while (i < t.size() && !est_blanc_html(t[i]) && t[i] != '/' && t[i] != '>') b.nom.push_back(en_minuscule(t[i++]));
  b.fin_nom = i;
  while (true) {
    while (i < t.size() && est_blanc_html(t[i])) ++i;
    if (i >= t.size()) {
      b.fin = std::string_view::npos;
      return b;
    }
    if (t[i] == '>') {
      b.fin = i + 1;
      return b;
    }
    if (t[i] == '/') {
      if (i + 1 < t.size() && t[i + 1] == '>') {
        b.auto_fermante = true;
        b.fin = i + 2;
        return b;
      }
      ++i;
      continue;
    }
    const std::size_t debut = i++;  // un « = » en tête fait partie du nom
    while (i < t.size() && !est_blanc_html(t[i]) && t[i] != '/' && t[i] != '>' && t[i] != '=') ++i;
    std::size_t j = i;
    while (j < t.size() && est_blanc_html(t[j])) ++j;
    if (j < t.size() && t[j] == '=') {
      i = j + 1;
      while (i < t.size() && est_blanc_html(t[i])) ++i;
      if (i < t.size() && (t[i] == '"' || t[i] == '\'')) {
        const auto guillemet = t.find(t[i], i + 1);
        i = guillemet == std::string_view::npos ? t.size() : guillemet + 1;
      } else {
        while (i < t.size() && !est_blanc_html(t[i]) && t[i] != '>') ++i;
      }
    }
    b.attributs.emplace_back(debut, i);
  }
}

// Fin du contenu brut d'un élément `nom` (script, style, textarea…) : la
// position de sa fermante, ou la fin de l'entrée.
std::size_t fin_du_contenu_brut(std::string_view t, std::size_t i, std::string_view nom) {
  while (true) {
    const auto f = t.find("</", i);
    if (f == std::string_view::npos) return t.size();
    std::size_t k = f + 2;
    std::size_t l = 0;
    while (k < t.size() && l < nom.size() && en_minuscule(t[k]) == nom[l]) ++k, ++l;
    if (l == nom.size() && (k == t.size() || est_blanc_html(t[k]) || t[k] == '/' || t[k] == '>')) return f;
    i = f + 2;
  }
}

// annotation-xml dont l'attribut encoding annonce du HTML : un point d'intégration.
bool annotation_html(std::string_view t, const Balise& b) {
  for (const auto& [debut, fin] : b.attributs) {
    std::string a;
    for (char c : t.substr(debut, fin - debut))
      if (c != '"' && c != '\'' && !est_blanc_html(c)) a.push_back(en_minuscule(c));
    if (a == "encoding=text/html" || a == "encoding=application/xhtml+xml") return true;
  }
  return false;
}

bool champ_cache(std::string_view t, const Balise& b) {
  for (const auto& [debut, fin] : b.attributs) {
    std::string a;
    for (char c : t.substr(debut, fin - debut))
      if (c != '"' && c != '\'' && !est_blanc_html(c)) a.push_back(en_minuscule(c));
    if (a.starts_with("type=")) return a == "type=hidden";
  }
  return false;
}

// Seuls ces attributs changent l'arbre que gumbo construit.
bool attribut_qui_compte(std::string_view a) {
  std::string nom;
  for (char c : a) {
    if (est_blanc_html(c) || c == '=' || nom.size() > 8) break;
    nom.push_back(en_minuscule(c));
  }
  return nom == "type" || nom == "encoding" || nom == "color" || nom == "face" || nom == "size";
}

// Passe préalable, linéaire. Elle estime la profondeur des éléments ouverts
// (gumbo parcourt sa pile à chaque balise : un arbre très profond lui coûte
// un temps quadratique) ; elle réécrit les balises chargées d'attributs
// (gumbo compare chaque attribut à tous les précédents), qui ne gardent que
// ceux dont l'arbre dépend ; et elle met un saut de ligne avant la fin de
// l'en-tête et le début du corps, pour qu'un texte égaré dans l'en-tête ne se
// colle jamais au premier mot du corps. Les fermetures implicites courantes
// sont appliquées et toute fermante dépile : l'estimation reste sous la
// profondeur réelle, si bien qu'une page refusée ici le serait aussi par le
// parcours de l'arbre entier.
using PagePreparee = PageHtmlPreparee;

// Ferme un p ouvert dans la portée d'un bouton.
void fermer_p(PileEstimee& pile) {
  const std::size_t p = pile.position("p");
  if (pile.en_portee(p, kPortee, {"button"})) pile.depiler_jusqua(p);
}

bool est_titre(std::string_view nom) {
  return nom.size() == 2 && nom[0] == 'h' && nom[1] >= '1' && nom[1] <= '6';
}

// Fins implicites : dépile tant que le sommet est l'un de ces éléments.
void fins_implicites(PileEstimee& pile, std::string_view sauf = {}) {
  static const std::unordered_set<std::string_view> implicites = {"dd", "dt", "li", "optgroup", "option",
                                                                   "p", "rb", "rp", "rt", "rtc"};
  while (pile.taille() > 0 && implicites.contains(pile.sommet()) && pile.sommet() != sauf) pile.depiler();
}

bool est_partie_de_tableau(std::string_view nom) {
  return nom == "caption" || nom == "colgroup" || nom == "col" || nom == "tbody" || nom == "thead" ||
         nom == "tfoot" || nom == "tr" || nom == "td" || nom == "th";
}

// Un select ouvert dans un tableau (ou un gabarit, qui peut en tenir lieu)
// se ferme sur une partie de tableau.
bool select_dans_un_tableau(const PileEstimee& pile, std::size_t select) {
  const std::size_t t = pile.position("table");
  const std::size_t g = pile.position("template");
  return (t != PileEstimee::kAucune && t < select) || (g != PileEstimee::kAucune && g < select);
}

// Une partie de tableau ouverte directement dans un tableau ou un gabarit :
// gumbo y ajoute le groupe de colonnes, ou le corps et la ligne, qui
// manquent (dans un gabarit, il ne les ajoute pas toujours : on les compte).
void empiler_partie_de_tableau(PileEstimee& pile, const std::string& nom) {
  if (nom == "col") {
    pile.empiler("colgroup");
  } else if (nom == "tr" || nom == "td" || nom == "th") {
    pile.empiler("tbody");
    pile.empiler("tr");
    if (nom != "tr") pile.empiler(nom);
  } else {
    pile.empiler(nom);
  }
}

// Balise ouvrante d'une partie de tableau, selon le mode que fixe l'élément
// de mode le plus proche (cellule, ligne, corps, tableau, gabarit, select).
void ouvrir_partie_de_tableau(PileEstimee& pile, const std::string& nom) {
  for (int essai = 0; essai < 8; ++essai) {
    const std::size_t m = pile.plus_proche(kMode);
    if (m == PileEstimee::kAucune) return;  // hors tableau : gumbo l'ignore
    const std::string mode = pile.nom_en(m);
    if (mode == "template") {
      // Un gabarit déjà commencé par du contenu ordinaire ignore les parties de tableau.
      if (m + 1 != pile.taille()) return;
      empiler_partie_de_tableau(pile, nom);
      return;
    }
    if (mode == "select") {
      if (!select_dans_un_tableau(pile, m)) return;  // gumbo l'ignore
      pile.depiler_jusqua(m);
      continue;
    }
    if (mode == "td" || mode == "th" || mode == "caption") {
      pile.depiler_jusqua(m);
      continue;
    }
    if (mode == "colgroup") {
      pile.depiler_jusqua(m);
      continue;
    }
    if (mode == "tr") {
      if (nom == "td" || nom == "th") {
        pile.depiler_au_dessus(m);
        pile.empiler(nom);
        return;
      }
      pile.depiler_jusqua(m);
      continue;
    }
    if (mode == "tbody" || mode == "thead" || mode == "tfoot") {
      if (nom == "tr" || nom == "td" || nom == "th") {
        pile.depiler_au_dessus(m);
        pile.empiler("tr");
        if (nom != "tr") pile.empiler(nom);
        return;
      }
      pile.depiler_jusqua(m);
      continue;
    }
    // mode tableau
    pile.depiler_au_dessus(m);
    empiler_partie_de_tableau(pile, nom);
    return;
  }
}

void fermer_balise(PileEstimee& pile, const std::string& nom) {
  static const std::unordered_set<std::string_view> en_portee_ordinaire = {
      "address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir", "div", "dl",
      "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing", "main", "menu", "nav", "ol",
      "pre", "section", "summary", "ul", "applet", "marquee", "object", "dd", "dt"};
  if (nom == "body" || nom == "html" || nom == "br" || nom == "head") return;
  const std::size_t p = pile.position(nom);
  if (p == PileEstimee::kAucune) return;
  if (pile.etranger()) {
    // Contenu étranger : la fermante dépile l'élément du même nom s'il n'y a
    // que du contenu étranger au-dessus ; sinon les règles HTML s'appliquent.
    const std::size_t h = pile.plus_proche(kHtml);
    if (h == PileEstimee::kAucune || p > h) {
      pile.depiler_jusqua(p);
      return;
    }
  }
  const std::size_t m = pile.plus_proche(kMode);
  if (m != PileEstimee::kAucune && pile.nom_en(m) == "select" && !pile.etranger()) {
    // Dans un select, gumbo ignore toute autre fermante.
    if (nom == "select") {
      pile.depiler_jusqua(m);
    } else if (nom == "option" || nom == "optgroup") {
      if (pile.sommet() == nom) pile.depiler();
    } else if (est_partie_de_tableau(nom) || nom == "table") {
      if (pile.en_portee(p, 0, {"table", "template"})) pile.depiler_jusqua(m);
    }
    return;
  }
  if (nom == "p") {
    if (pile.en_portee(p, kPortee, {"button"})) pile.depiler_jusqua(p);
  } else if (nom == "li") {
    if (pile.en_portee(p, kPortee, {"ol", "ul"})) pile.depiler_jusqua(p);
  } else if (est_titre(nom)) {
    std::size_t q = PileEstimee::kAucune;
    for (const char* h : {"h1", "h2", "h3", "h4", "h5", "h6"})
      if (const std::size_t r = pile.position(h); r != PileEstimee::kAucune && (q == PileEstimee::kAucune || r > q))
        q = r;
    if (pile.en_portee(q, kPortee)) pile.depiler_jusqua(q);
  } else if (nom == "template") {
    pile.depiler_jusqua(p);
  } else if (nom == "noscript") {
    // Ouvert dans l'en-tête, il n'est plus sur la pile de gumbo : seul le sommet se ferme.
    if (pile.sommet() == nom) pile.depiler();
  } else if (est_partie_de_tableau(nom) || nom == "table") {
    if (pile.en_portee(p, 0, {"table", "template"})) pile.depiler_jusqua(p);
  } else if (nom == "form") {
    if (pile.sommet() == "form") pile.depiler();
  } else if (en_portee_ordinaire.contains(nom)) {
    if (pile.en_portee(p, kPortee)) pile.depiler_jusqua(p);
  } else if (pile.en_portee(p, kSpecial)) {
    // Toute autre fermante, formatage compris, ne passe pas un élément spécial.
    pile.depiler_jusqua(p);
  }
}

void ouvrir_balise(PileEstimee& pile, const std::string& nom, bool auto_fermante, bool annotation_html = false) {
  static const std::unordered_set<std::string_view> vides = {
      "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "source",
      "track", "wbr", "keygen", "basefont", "bgsound", "frame", "image", "html", "head", "body"};
  static const std::unordered_set<std::string_view> ferment_p = {
      "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
      "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
      "section", "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "listing", "form", "li", "dd",
      "dt"};
  static const std::unordered_set<std::string_view> sorties = {
      "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed", "h1",
      "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p",
      "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var"};
  if (pile.etranger()) {
    if (!sorties.contains(nom)) {
      // Contenu étranger (svg, math) : ni fermeture implicite, ni élément vide.
      if (!auto_fermante) pile.empiler(nom, true, annotation_html);
      return;
    }
    // Une balise HTML fait sortir du contenu étranger, puis suit les règles HTML.
    while (pile.etranger()) pile.depiler();
  }
  const std::size_t m = pile.plus_proche(kMode);
  if (m != PileEstimee::kAucune && pile.nom_en(m) == "select") {
    // Dans un select, gumbo ignore presque tout.
    if (nom == "option" || nom == "optgroup") {
      if (pile.sommet() == "option") pile.depiler();
      if (nom == "optgroup" && pile.sommet() == "optgroup") pile.depiler();
      pile.empiler(nom);
    } else if (nom == "select") {
      pile.depiler_jusqua(m);
    } else if (nom == "input" || nom == "keygen" || nom == "textarea") {
      pile.depiler_jusqua(m);
    } else if (nom == "template") {
      pile.empiler(nom);
    } else if (est_partie_de_tableau(nom) || nom == "table") {
      if (select_dans_un_tableau(pile, m)) {
        pile.depiler_jusqua(m);
        if (nom == "table") ouvrir_balise(pile, nom, auto_fermante);
        else ouvrir_partie_de_tableau(pile, nom);
      }
    }
    return;
  }
  if (est_partie_de_tableau(nom)) {
    ouvrir_partie_de_tableau(pile, nom);
    return;
  }
  if (nom == "table" && m != PileEstimee::kAucune) {
    const std::string mode = pile.nom_en(m);
    if (mode == "table" || mode == "tbody" || mode == "thead" || mode == "tfoot" || mode == "tr" ||
        mode == "colgroup") {
      // Un tableau dans un tableau (hors cellule) ferme le premier.
      const std::size_t t = pile.position("table");
      if (pile.en_portee(t, 0, {"template"})) pile.depiler_jusqua(t);
      pile.empiler(nom);
      return;
    }
  }
  if (vides.contains(nom)) {
    if (ferment_p.contains(nom) || nom == "hr") fermer_p(pile);
    return;
  }
  if (nom == "form" && pile.position("form") != PileEstimee::kAucune && pile.position("template") == PileEstimee::kAucune)
    return;  // gumbo ignore un second formulaire
  if (ferment_p.contains(nom)) fermer_p(pile);
  if (nom == "li" || nom == "dd" || nom == "dt") {
    const std::size_t q = pile.plus_proche(kArretLi);
    if (q != PileEstimee::kAucune) {
      const std::string& arret = pile.nom_en(q);
      if (nom == "li" ? arret == "li" : (arret == "dd" || arret == "dt")) pile.depiler_jusqua(q);
    }
  }
  if (est_titre(nom) && est_titre(pile.sommet())) pile.depiler();
  if (nom == "button") {
    const std::size_t b = pile.position("button");
    if (pile.en_portee(b, kPortee)) pile.depiler_jusqua(b);
  }
  if (nom == "a" || nom == "nobr") {
    const std::size_t a = pile.position(nom);
    if (pile.en_portee(a, kSpecial)) pile.depiler_jusqua(a);
  }
  if (nom == "option" || nom == "optgroup") {
    if (pile.sommet() == "option") pile.depiler();
  }
  if (nom == "rb" || nom == "rtc" || nom == "rt" || nom == "rp") {
    if (pile.en_portee(pile.position("ruby"), kPortee)) fins_implicites(pile, nom == "rt" || nom == "rp" ? "rtc" : "");
  }
  if (auto_fermante && (nom == "svg" || nom == "math")) return;
  pile.empiler(nom);
}

// Passe préalable, linéaire. Elle estime par excès la pile des éléments
// ouverts de gumbo, qui la parcourt à chaque balise : un arbre très profond
// lui coûte un temps quadratique. Elle réécrit les balises chargées
// d'attributs (gumbo compare chaque attribut à tous les précédents), qui ne
// gardent que ceux dont l'arbre dépend. Et, après un texte égaré dans
// l'en-tête, elle met un saut de ligne avant la fin de l'en-tête et le début
// du corps : gumbo le déplace dans le corps, où il se collerait au premier mot.
PagePreparee preparer_page(std::string_view t) {
  // noscript n'en est pas : sans scripts, gumbo construit ce qu'il contient.
  static const std::unordered_set<std::string_view> texte_brut = {
      "script", "style", "textarea", "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  PagePreparee page;
  page.source.reserve(t.size() + 16);
  PileEstimee pile;
  bool fin_entete_vue = false;
  bool corps_vu = false;
  // Un frameset n'est pris par gumbo qu'avant tout contenu du corps ; il
  // n'écoute ensuite que frameset, frame et noframes.
  // Ce qui, dans le corps, interdit ensuite un frameset (avec tout texte).
  static const std::unordered_set<std::string_view> interdit_les_cadres = {
      "pre", "listing", "li", "dd", "dt", "button", "applet", "marquee", "object", "table", "area", "br", "embed",
      "img", "image", "keygen", "wbr", "input", "hr", "textarea", "xmp", "iframe", "select", "body"};
  bool corps_commence = false;
  int cadres = 0;  // 1 : dans un frameset ; 2 : après le dernier
  std::size_t copie = 0;  // t[copie, …) reste à recopier
  const auto recopier = [&](std::size_t jusqua) {
    page.source.append(t.substr(copie, jusqua - copie));
    copie = jusqua;
  };
  std::size_t i = 0;
  while (i < t.size()) {
    const auto lt = t.find('<', i);
    const std::size_t fin_texte = lt == std::string_view::npos ? t.size() : lt;
    for (std::size_t k = i; k < fin_texte && !corps_commence; ++k)
      if (!est_blanc_html(t[k])) corps_commence = true;
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    if (i >= t.size()) break;
    if (t.substr(lt).starts_with("<!--")) {
      std::size_t fin;
      if (t.substr(lt + 4).starts_with(">")) {
        fin = lt + 5;
      } else if (t.substr(lt + 4).starts_with("->")) {
        fin = lt + 6;
      } else {
        const auto a = t.find("-->", lt + 4);
        const auto b = t.find("--!>", lt + 4);
        fin = std::min(a == std::string_view::npos ? t.size() : a + 3, b == std::string_view::npos ? t.size() : b + 4);
      }
      i = fin;
      continue;
    }
    if (t[i] == '!' || t[i] == '?' || (t[i] == '/' && (i + 1 >= t.size() || !est_lettre_ascii(t[i + 1])))) {
      const auto fin = t.find('>', i);
      i = fin == std::string_view::npos ? t.size() : fin + 1;
      continue;
    }
    const bool fermante = t[i] == '/';
    if (fermante) ++i;
    if (!est_lettre_ascii(t[i])) {
      corps_commence = true;  // un « < » littéral est du texte
      continue;
    }
    const Balise b = lire_balise(t, i);
    if (b.fin == std::string_view::npos) break;  // balise coupée par la fin : gumbo l'abandonne
    // Seulement après du texte ou du contenu de corps : une page ordinaire
    // est remise telle quelle.
    if (corps_commence &&
        ((fermante && b.nom == "head" && !fin_entete_vue) || (!fermante && b.nom == "body" && !corps_vu))) {
      recopier(lt);
      page.source.append("<br>");
      (fermante ? fin_entete_vue : corps_vu) = true;
      corps_commence = true;
      if (cadres == 0) ouvrir_balise(pile, "br", false);  // gumbo le verra : il peut sortir d'un svg
    }
    if (b.attributs.size() > ATTRIBUTS_HTML_GARDES) {
      recopier(lt);
      page.source.append(fermante ? "</" : "<");
      page.source.append(t.substr(i, b.fin_nom - i));
      std::vector<std::string> vus;
      for (const auto& [debut, fin] : b.attributs) {
        const std::string_view a = t.substr(debut, fin - debut);
        if (!attribut_qui_compte(a) || vus.size() >= 5) continue;
        std::string nom;
        for (char c : a) {
          if (est_blanc_html(c) || c == '=') break;
          nom.push_back(en_minuscule(c));
        }
        if (std::find(vus.begin(), vus.end(), nom) != vus.end()) continue;
        vus.push_back(nom);
        page.source.push_back(' ');
        page.source.append(a);
      }
      page.source.append(b.auto_fermante ? " />" : ">");
      copie = b.fin;
    }
    i = b.fin;
    const std::string& nom = b.nom;
    page.travail += pile.taille() + 2;
    if (cadres != 0) {
      if (!fermante && nom == "frameset" && cadres == 1) pile.empiler(nom);
      if (fermante && nom == "frameset" && pile.sommet() == "frameset") {
        pile.depiler();
        if (pile.taille() == 0) cadres = 2;
      }
      if (!fermante && nom == "noframes") i = fin_du_contenu_brut(t, i, nom);
      page.profondeur = std::max(page.profondeur, pile.taille() + 2);
      if (page.profondeur > PROFONDEUR_HTML_MAX || page.travail > TRAVAIL_HTML_MAX) break;
      continue;
    }
    if (fermante) {
      fermer_balise(pile, nom);
      continue;
    }
    if (nom == "frameset" && !pile.etranger()) {
      // Pris, il remplace le corps ; sinon gumbo l'ignore.
      if (!corps_commence && pile.position("template") == PileEstimee::kAucune) {
        cadres = 1;
        pile.depiler_jusqua(0);
        pile.empiler(nom);
      }
      continue;
    }
    if (interdit_les_cadres.contains(nom) && !(nom == "input" && champ_cache(t, b))) corps_commence = true;
    if (texte_brut.contains(nom) && !pile.etranger()) {
      const std::size_t m = pile.plus_proche(kMode);
      if (m != PileEstimee::kAucune && pile.nom_en(m) == "select") {
        // Dans un select, gumbo ignore ces balises, sauf script et textarea.
        if (nom == "textarea") pile.depiler_jusqua(m);
        else if (nom != "script") continue;
      }
      if (nom == "plaintext") break;
      // L'élément et son texte comptent pour deux niveaux ; le contenu brut
      // court jusqu'à la fermante du même nom.
      page.profondeur = std::max(page.profondeur, pile.taille() + 3);
      i = fin_du_contenu_brut(t, i, nom);
      continue;
    }
    ouvrir_balise(pile, nom, b.auto_fermante, nom == "annotation-xml" && annotation_html(t, b));
    // Le document, html et body s'ajoutent à la profondeur de l'arbre.
    page.profondeur = std::max(page.profondeur, pile.taille() + 2);
    // Rien ne sert de lire plus loin : la page sera refusée.
    if (page.profondeur > PROFONDEUR_HTML_MAX || page.travail > TRAVAIL_HTML_MAX) break;
  }
  recopier(t.size());
  return page;
}

void parcourir(const GumboVector& enfants, std::size_t profondeur, std::vector<Tache>& pile) {
  for (unsigned i = enfants.length; i > 0; --i)
    pile.push_back({static_cast<const GumboNode*>(enfants.data[i - 1]), profondeur + 1});
}

Erreur trop_profond() {
  return Erreur::lecture_source("HTML trop profond : plus de " + std::to_string(PROFONDEUR_HTML_MAX) +
                                " niveaux — refus");
}

// Analyse et parcours de l'arbre, dans le processus enfant.
Resultat<std::string> analyser_et_parcourir(const std::string& source, std::size_t budget_arbre) {
  Allocations allocations;
  allocations.budget = budget_arbre;
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = allouer;
  options.deallocator = liberer;
  options.userdata = &allocations;
  // Les erreurs d'analyse ne changent pas l'arbre ; on n'en garde que peu.
  options.max_errors = 16;
  GumboOutput* sortie = analyser_sous_budget(allocations, options, source);
  if (allocations.depasse)
    return echec(Erreur::lecture_source("HTML trop lourd : son arbre passe " +
                                        std::to_string(budget_arbre >> 20) + " Mio en mémoire — refus"));
  if (sortie == nullptr || sortie->document == nullptr)
    return echec(Erreur::lecture_source("html : l'analyseur n'a rendu aucun arbre"));

  std::string texte;
  texte.reserve(source.size() / 2);
  CompteurTexte compteur;
  std::vector<Tache> pile{{sortie->document, 0}};
  while (!pile.empty()) {
    const Tache tache = pile.back();
    pile.pop_back();
    if (tache.noeud == nullptr) {
      if (!compteur.ajouter(1)) return echec(texte_extrait_trop_grand());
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
      case GUMBO_NODE_WHITESPACE: {
        const std::string_view morceau = n->v.text.text;
        if (!compteur.ajouter(morceau.size())) return echec(texte_extrait_trop_grand());
        texte.append(morceau);
        break;
      }
      case GUMBO_NODE_COMMENT:
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboTag t = n->v.element.tag;
        if (n->type == GUMBO_NODE_TEMPLATE || est_ignore(t)) break;
        if (est_bloc(t)) {
          if (!compteur.ajouter(1)) return echec(texte_extrait_trop_grand());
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

}  // namespace

PageHtmlPreparee preparer_page_html(std::string_view source) { return preparer_page(source); }

std::chrono::seconds calcul_html_permis(std::size_t octets) {
  // Arrondi au Mio supérieur : une page de quelques octets a la base entière.
  const std::size_t mio = (octets >> 20) + ((octets & ((std::size_t{1} << 20) - 1)) != 0 ? 1 : 0);
  return std::min(CALCUL_HTML_MAX, CALCUL_HTML_BASE + CALCUL_HTML_PAR_MIO * static_cast<long>(mio));
}

Resultat<std::string> texte_depuis_html(std::string_view octets) {
  return texte_depuis_html(octets, ARBRE_HTML_OCTETS_MAX);
}

Resultat<std::string> texte_depuis_html(std::string_view octets, std::size_t budget_arbre) {
  PagePreparee page;
  {
    auto decode = decoder_texte(octets);
    if (!decode) return decode;
    page = preparer_page(*decode);
  }
  if (page.profondeur > PROFONDEUR_HTML_MAX) return echec(trop_profond());
  if (page.travail > TRAVAIL_HTML_MAX)
    return echec(Erreur::lecture_source("HTML trop imbriqué pour être lu en un temps raisonnable — refus"));
  const std::string& source = page.source;

  // gumbo arrête le processus sur certaines pages (une assertion interne
  // échoue, p. ex. sur « <table><svg><select><desc><select><td> ») : il
  // tourne donc dans un processus enfant, comme l'extracteur des PDF.
  const std::chrono::seconds calcul = calcul_html_permis(source.size());
  return executer_isole([](std::string_view entree,
                           std::uint64_t budget) { return analyser_et_parcourir(std::string(entree), budget); },
                        source, budget_arbre, DELAI_ANALYSE_HTML + 4 * calcul, "HTML illisible (l'analyseur s'est interrompu)", calcul,
                        "HTML trop long à analyser : plus de " + std::to_string(calcul.count()) +
                            " s de calcul — refus");
}


}  // namespace pseudonymisation::ingestion

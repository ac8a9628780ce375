/*
 * Walks an XML text front to back and hands out one event per call to suivant, which looks at the
 * next character and passes tags and references to the matching lire_ method. Events carry raw
 * views into the source, which must therefore outlive them; decoding references and line ends is
 * left to the caller through the free functions here. A stack of open names checks nesting, and a
 * parallel stack counts the namespace bindings each element declared. These bindings live in one
 * list, indexed by prefix, and are withdrawn one call after the element ends. Malformed input and
 * exceeded limits come back as error strings.
 */
#include "ingestion/xml_flux.hpp"

#include <cctype>

#include "unicode.hpp"

namespace pseudonymisation::ingestion {

namespace {

constexpr std::string_view kEspaceXml = "http://www.w3.org/XML/1998/namespace";

// Works on bytes, not characters: a byte from 0x80 up belongs to a multi-byte UTF-8 sequence and
// is accepted, so accented names pass whole without a lookup in the XML name tables.
bool est_debut_nom(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

bool est_car_nom(unsigned char c) {
  return est_debut_nom(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

bool est_blanc_xml(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::unexpected<std::string> erreur(std::string texte) { return std::unexpected<std::string>(std::move(texte)); }

// Valeur d'attribut avec ses références prédéfinies et numériques résolues ;
// ne sert qu'aux déclarations d'espaces de noms.
std::string valeur_attribut(std::string_view brute) {
  std::string sortie;
  std::size_t i = 0;
  while (i < brute.size()) {
    if (brute[i] == '&') {
      const auto fin = brute.find(';', i + 1);
      if (fin != std::string_view::npos) {
        const auto nom = brute.substr(i + 1, fin - i - 1);
        if (const auto c = entite_predefinie(nom)) {
          sortie.push_back(*c);
          i = fin + 1;
          continue;
        }
        if (const auto c = resoudre_reference_caractere(nom)) {
          unicode::ajouter_utf8(sortie, *c);
          i = fin + 1;
          continue;
        }
      }
    }
    // An ampersand with no closing semicolon, or whose name resolves to nothing, is copied as it
    // stands, and the scan resumes at the next byte.
    sortie.push_back(brute[i]);
    ++i;
  }
  return sortie;
}

}  // namespace

// Takes the name without its ampersand and semicolon, and accepts a lowercase x alone as the
// hexadecimal mark. For "#x41" the digits give 4, then 4 * 16 + 1 = 65, the letter A; "#65" gives
// the same in decimal.
std::optional<char32_t> resoudre_reference_caractere(std::string_view nom) {
  if (nom.size() < 2 || nom[0] != '#') return std::nullopt;
  const bool hexa = nom[1] == 'x';
  const std::string_view chiffres = nom.substr(hexa ? 2 : 1);
  if (chiffres.empty()) return std::nullopt;
  std::uint32_t valeur = 0;
  for (char c : chiffres) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (hexa && c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (hexa && c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) return std::nullopt;
    valeur = valeur * (hexa ? 16u : 10u) + static_cast<std::uint32_t>(v);
    // Tested at each digit so that the value cannot wrap: it is at most 0x10FFFF before the next
    // multiplication, and 16 times that plus 15 still fits in 32 bits.
    if (valeur > 0x10FFFF) return std::nullopt;
  }
  // Zero and the surrogate range are not characters XML allows. Other control characters pass
  // here, so a caller that must refuse them tests the result itself, as lire_xml does.
  if (valeur == 0 || (valeur >= 0xD800 && valeur <= 0xDFFF)) return std::nullopt;
  return static_cast<char32_t>(valeur);
}

std::optional<char> entite_predefinie(std::string_view nom) {
  if (nom == "lt") return '<';
  if (nom == "gt") return '>';
  if (nom == "amp") return '&';
  if (nom == "apos") return '\'';
  if (nom == "quot") return '"';
  return std::nullopt;
}

// Both CR LF and a lone CR become one LF: "a\r\nb\rc" gives "a\nb\nc". A pair is recognised within
// a single call, so the caller must pass a whole run of text.
void ajouter_fins_de_ligne_xml(std::string& sortie, std::string_view texte) {
  std::size_t i = 0;
  while (i < texte.size()) {
    const auto cr = texte.find('\r', i);
    if (cr == std::string_view::npos) {
      sortie.append(texte.substr(i));
      return;
    }
    sortie.append(texte.substr(i, cr - i));
    sortie.push_back('\n');
    i = cr + 1;
    if (i < texte.size() && texte[i] == '\n') ++i;
  }
}

LecteurXml::LecteurXml(std::string_view texte, bool resoudre_espaces_noms)
    : texte_(texte), espaces_noms_(resoudre_espaces_noms) {
  if (texte_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

// Recounts line feeds from the start, a cost paid while building an error message rather than on
// each event.
std::string LecteurXml::position() const {
  std::size_t ligne = 1;
  for (std::size_t i = 0; i < pos_ && i < texte_.size(); ++i)
    if (texte_[i] == '\n') ++ligne;
  return "ligne " + std::to_string(ligne);
}

void LecteurXml::sauter_blancs() {
  while (pos_ < texte_.size() && est_blanc_xml(texte_[pos_])) ++pos_;
}

// Returns an empty view and leaves pos_ unmoved when no name starts here; callers turn that into
// an error.
std::string_view LecteurXml::lire_nom() {
  const std::size_t debut = pos_;
  if (pos_ < texte_.size() && est_debut_nom(static_cast<unsigned char>(texte_[pos_]))) {
    ++pos_;
    while (pos_ < texte_.size() && est_car_nom(static_cast<unsigned char>(texte_[pos_]))) ++pos_;
  }
  return texte_.substr(debut, pos_ - debut);
}

// A name without a colon looks up the empty prefix, under which lier stores the default namespace.
// An unbound prefix yields an empty view rather than an error.
std::string_view LecteurXml::resoudre(std::string_view nom_qualifie) const {
  const auto deux_points = nom_qualifie.find(':');
  const std::string_view prefixe =
      deux_points == std::string_view::npos ? std::string_view{} : nom_qualifie.substr(0, deux_points);
  if (prefixe == "xml") return kEspaceXml;
  const auto it = derniere_par_prefixe_.find(prefixe);
  return it == derniere_par_prefixe_.end() ? std::string_view{} : liaisons_[it->second].uri;
}

bool LecteurXml::lier(std::string_view prefixe, std::string_view valeur_brute) {
  // Refuses before touching any state, so the caller's count of bindings made so far stays exact
  // for the rollback.
  if (liaisons_.size() >= LIAISONS_XML_MAX) return false;
  Liaison l{prefixe, valeur_brute, kAucune, false};
  if (valeur_brute.find('&') != std::string_view::npos) {
    // A decoded value no longer exists in the source, so it needs storage of its own. The binding
    // keeps a view of it, hence uris_resolues_ must not move its strings when it grows.
    uris_resolues_.push_back(valeur_attribut(valeur_brute));
    l.uri = uris_resolues_.back();
    l.uri_possedee = true;
  }
  const auto [it, nouveau] = derniere_par_prefixe_.try_emplace(prefixe, liaisons_.size());
  if (!nouveau) {
    // Chains to the binding being hidden. If "w" was bound at index 0 and is bound again at index
    // 3, the map now says 3 and the new entry remembers 0, which retirer_liaisons puts back.
    l.precedente = it->second;
    it->second = liaisons_.size();
  }
  liaisons_.push_back(l);
  return true;
}

// Undoes the last n bindings, newest first, so that each hidden binding reappears in turn. The
// reference l dies with pop_back, which must therefore come last.
void LecteurXml::retirer_liaisons(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const Liaison& l = liaisons_.back();
    if (l.precedente == kAucune) derniere_par_prefixe_.erase(l.prefixe);
    else derniere_par_prefixe_[l.prefixe] = l.precedente;
    if (l.uri_possedee) uris_resolues_.pop_back();
    liaisons_.pop_back();
  }
}

std::expected<EvenementXml, std::string> LecteurXml::suivant() {
  // Withdrawal waits for this call because the previous event's espace_noms may view a string in
  // uris_resolues_ that retirer_liaisons destroys.
  if (retirer_en_attente_) {
    retirer_liaisons(a_retirer_);
    a_retirer_ = 0;
    retirer_en_attente_ = false;
  }
  if (termine_) return EvenementXml{};
  if (pos_ >= texte_.size()) {
    if (!ouverts_.empty())
      return erreur("élément « " + std::string(ouverts_.back()) + " » non fermé en fin de document");
    termine_ = true;
    return EvenementXml{};
  }
  const char c = texte_[pos_];
  if (c == '<') return lire_balise();
  if (c == '&') return lire_reference();
  // Text stops at a reference as well as at a tag: "a &amp; b" arrives as three events, "a ", the
  // reference amp, and " b".
  auto fin = texte_.find_first_of("<&", pos_);
  if (fin == std::string_view::npos) fin = texte_.size();
  EvenementXml e;
  e.genre = GenreXml::Texte;
  e.texte = texte_.substr(pos_, fin - pos_);
  pos_ = fin;
  return e;
}

std::expected<EvenementXml, std::string> LecteurXml::lire_balise() {
  if (pos_ + 1 >= texte_.size()) return erreur("« < » isolé en fin de document");
  switch (texte_[pos_ + 1]) {
    case '/': return lire_balise_fermante();
    case '!': return lire_exclamation();
    case '?': return lire_instruction();
    default: return lire_balise_ouvrante();
  }
}

std::expected<EvenementXml, std::string> LecteurXml::lire_balise_ouvrante() {
  ++pos_;
  const std::string_view nom = lire_nom();
  if (nom.empty()) return erreur("nom de balise attendu après « < », " + position());
  std::size_t liaisons = 0;
  // On an error, takes back the bindings this tag has already made, since the element never
  // reaches the stacks that would otherwise release them.
  const auto annuler = [&] { retirer_liaisons(liaisons); };
  EvenementXml e;
  e.nom = nom;
  const std::size_t debut_attributs = pos_;
  while (true) {
    // Taken before blanks are skipped, so the view ends right after the last value: for <a b="1" >
    // it holds the leading space and b="1", without the trailing space.
    e.attributs = texte_.substr(debut_attributs, pos_ - debut_attributs);
    const std::size_t avant = pos_;
    sauter_blancs();
    if (pos_ >= texte_.size()) {
      annuler();
      return erreur("balise « <" + std::string(nom) + " » non terminée");
    }
    if (texte_[pos_] == '>') {
      ++pos_;
      e.genre = GenreXml::Debut;
      break;
    }
    if (texte_.substr(pos_).starts_with("/>")) {
      pos_ += 2;
      e.genre = GenreXml::Vide;
      break;
    }
    const std::string_view attribut = lire_nom();
    // The second test catches a missing blank: if sauter_blancs moved nothing, pos_ is exactly
    // avant plus the name's length. Thus b="2" glued to the end of a="1" is refused.
    if (attribut.empty() || pos_ == avant + attribut.size()) {
      annuler();
      return erreur("caractère inattendu dans la balise « <" + std::string(nom) + " », " + position());
    }
    sauter_blancs();
    if (pos_ >= texte_.size() || texte_[pos_] != '=') {
      annuler();
      return erreur("« = » attendu après l'attribut « " + std::string(attribut) + " », " + position());
    }
    ++pos_;
    sauter_blancs();
    if (pos_ >= texte_.size() || (texte_[pos_] != '"' && texte_[pos_] != '\'')) {
      annuler();
      return erreur("valeur de l'attribut « " + std::string(attribut) + " » sans guillemets, " + position());
    }
    const char guillemet = texte_[pos_];
    // Searching for the same quote lets a value contain the other kind of quote, or a ">" that
    // does not end the tag.
    const auto fin = texte_.find(guillemet, pos_ + 1);
    if (fin == std::string_view::npos) {
      annuler();
      return erreur("valeur de l'attribut « " + std::string(attribut) + " » non terminée");
    }
    const std::string_view valeur = texte_.substr(pos_ + 1, fin - pos_ - 1);
    if (valeur.find('<') != std::string_view::npos) {
      annuler();
      return erreur("« < » dans la valeur de l'attribut « " + std::string(attribut) + " », " + position());
    }
    pos_ = fin + 1;
    if (espaces_noms_) {
      const bool defaut = attribut == "xmlns";
      if (defaut || attribut.starts_with("xmlns:")) {
        if (!lier(defaut ? std::string_view{} : attribut.substr(6), valeur)) {
          annuler();
          return erreur("plus de " + std::to_string(LIAISONS_XML_MAX) +
                        " déclarations d'espaces de noms en vigueur — refus");
        }
        ++liaisons;
      }
    }
  }
  // Resolved after the attributes, because a declaration applies to the very tag that carries it,
  // as in <w:p xmlns:w="u">.
  if (espaces_noms_) e.espace_noms = resoudre(nom);
  if (e.genre == GenreXml::Debut) {
    if (ouverts_.size() >= PROFONDEUR_XML_MAX) {
      annuler();
      return erreur("plus de " + std::to_string(PROFONDEUR_XML_MAX) + " éléments imbriqués — refus");
    }
    ouverts_.push_back(nom);
    liaisons_par_element_.push_back(liaisons);
  } else {
    // An empty element gets no Fin event and no place on the stacks, so its bindings are scheduled
    // for withdrawal at once.
    a_retirer_ = liaisons;
    retirer_en_attente_ = true;
  }
  return e;
}

std::expected<EvenementXml, std::string> LecteurXml::lire_balise_fermante() {
  pos_ += 2;
  const std::string_view nom = lire_nom();
  sauter_blancs();
  if (nom.empty() || pos_ >= texte_.size() || texte_[pos_] != '>')
    return erreur("balise fermante mal formée, " + position());
  ++pos_;
  if (ouverts_.empty()) return erreur("balise fermante « </" + std::string(nom) + "> » sans élément ouvert");
  // Compares names as written, prefix included: two prefixes bound to the same namespace do not
  // match each other.
  if (ouverts_.back() != nom)
    return erreur("balise fermante « </" + std::string(nom) + "> » au lieu de « </" +
                  std::string(ouverts_.back()) + "> », " + position());
  EvenementXml e;
  e.genre = GenreXml::Fin;
  e.nom = nom;
  // The element's own bindings are still in force here, so its Fin event gets the same namespace
  // as its Debut.
  if (espaces_noms_) e.espace_noms = resoudre(nom);
  ouverts_.pop_back();
  a_retirer_ = liaisons_par_element_.back();
  liaisons_par_element_.pop_back();
  retirer_en_attente_ = true;
  return e;
}

std::expected<EvenementXml, std::string> LecteurXml::lire_exclamation() {
  const std::string_view reste = texte_.substr(pos_);
  EvenementXml e;
  if (reste.starts_with("<!--")) {
    const auto fin = texte_.find("-->", pos_ + 4);
    if (fin == std::string_view::npos) return erreur("commentaire non terminé");
    e.genre = GenreXml::Commentaire;
    e.texte = texte_.substr(pos_ + 4, fin - pos_ - 4);
    pos_ = fin + 3;
    return e;
  }
  if (reste.starts_with("<![CDATA[")) {
    const auto fin = texte_.find("]]>", pos_ + 9);
    if (fin == std::string_view::npos) return erreur("section CDATA non terminée");
    e.genre = GenreXml::CData;
    e.texte = texte_.substr(pos_ + 9, fin - pos_ - 9);
    pos_ = fin + 3;
    return e;
  }
  if (reste.starts_with("<!DOCTYPE")) {
    // Sautée en bloc : ses déclarations d'entités ne sont jamais lues.
    std::size_t i = pos_ + 9;
    std::size_t crochets = 0;
    // Quoted strings and comments are jumped over whole, since they may hold brackets or ">". In
    // <!DOCTYPE a [<!ENTITY b "]>">]> the quoted "]>" is skipped, the next ">" is ignored with
    // crochets at 1, then "]" brings it to 0 and the last ">" ends the declaration.
    while (i < texte_.size()) {
      const char c = texte_[i];
      if (c == '"' || c == '\'') {
        const auto fin = texte_.find(c, i + 1);
        if (fin == std::string_view::npos) break;
        i = fin + 1;
        continue;
      }
      if (texte_.substr(i).starts_with("<!--")) {
        const auto fin = texte_.find("-->", i + 4);
        if (fin == std::string_view::npos) break;
        i = fin + 3;
        continue;
      }
      if (c == '[') ++crochets;
      else if (c == ']' && crochets > 0) --crochets;
      else if (c == '>' && crochets == 0) {
        e.genre = GenreXml::TypeDocument;
        e.texte = texte_.substr(pos_, i + 1 - pos_);
        pos_ = i + 1;
        return e;
      }
      ++i;
    }
    return erreur("déclaration de type de document non terminée");
  }
  return erreur("balise « <! » inconnue, " + position());
}

std::expected<EvenementXml, std::string> LecteurXml::lire_instruction() {
  const auto fin = texte_.find("?>", pos_ + 2);
  if (fin == std::string_view::npos) return erreur("instruction de traitement non terminée");
  pos_ += 2;
  const std::string_view cible = lire_nom();
  if (cible.empty()) return erreur("instruction de traitement sans cible, " + position());
  EvenementXml e;
  // The comparison is exact, so a target such as xml-stylesheet is an ordinary instruction.
  e.genre = cible == "xml" ? GenreXml::Declaration : GenreXml::Instruction;
  e.nom = cible;
  e.texte = texte_.substr(pos_, fin > pos_ ? fin - pos_ : 0);
  pos_ = fin + 2;
  return e;
}

// Checks the shape alone; whether the name means anything is for the caller to decide. "&;" is
// refused here, while "&#;" passes as "#" and is turned down by resoudre_reference_caractere.
std::expected<EvenementXml, std::string> LecteurXml::lire_reference() {
  std::size_t i = pos_ + 1;
  if (i < texte_.size() && texte_[i] == '#') {
    ++i;
    while (i < texte_.size() && std::isalnum(static_cast<unsigned char>(texte_[i]))) ++i;
  } else if (i < texte_.size() && est_debut_nom(static_cast<unsigned char>(texte_[i]))) {
    while (i < texte_.size() && est_car_nom(static_cast<unsigned char>(texte_[i]))) ++i;
  }
  if (i == pos_ + 1 || i >= texte_.size() || texte_[i] != ';')
    return erreur("« & » sans référence bien formée, " + position());
  EvenementXml e;
  e.genre = GenreXml::Reference;
  e.nom = texte_.substr(pos_ + 1, i - pos_ - 1);
  pos_ = i + 1;
  return e;
}

}  // namespace pseudonymisation::ingestion

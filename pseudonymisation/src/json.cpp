/*
 * Parses strict JSON text into a tree of positioned nodes, reads typed fields from that tree with
 * located error messages, and writes JSON values back to text. In analyser, the library pulls
 * bytes through IterateurCompte, which advances one Position; Constructeur receives the parse
 * events, stamps each value with that same Position and builds the tree on a stack. Callers then
 * wrap an object node in Objet, fetch members by name and convert them with the lire_ functions.
 * Objet points into the tree, so the tree must outlive it unmodified.
 */
#include "json.hpp"

#include <iterator>
#include <unordered_set>

namespace pseudonymisation::json {

Noeud::~Noeud() = default;

std::string ecrire_compact(const Json& valeur) {
  // Indent -1 keeps everything on one line, false leaves accented letters as raw UTF-8, and the
  // replace handler turns ill-formed UTF-8 into U+FFFD where the default handler would throw.
  return valeur.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string ecrire_indente(const Json& valeur) {
  return valeur.dump(2, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Itérateur d'entrée qui tient la ligne et la colonne des octets consommés
// par l'analyseur, pour situer chaque valeur.
class IterateurCompte {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  IterateurCompte() = default;
  // Copies share one counter through the pointer, so the count holds however the library copies
  // the iterator. A null counter, as on the end iterator, turns counting off.
  IterateurCompte(const char* p, Position* compte) : p_(p), compte_(compte) {}

  reference operator*() const { return *p_; }
  IterateurCompte& operator++() {
    if (compte_ != nullptr) {
      // The byte is examined before the pointer passes it. Columns count bytes, not characters: a
      // UTF-8 `é` adds 2.
      if (*p_ == '\n') {
        ++compte_->ligne;
        compte_->colonne = 0;
      } else {
        ++compte_->colonne;
      }
    }
    ++p_;
    return *this;
  }
  IterateurCompte operator++(int) {
    IterateurCompte avant = *this;
    ++*this;
    return avant;
  }
  bool operator==(const IterateurCompte& autre) const { return p_ == autre.p_; }
  bool operator!=(const IterateurCompte& autre) const { return p_ != autre.p_; }

 private:
  const char* p_ = nullptr;
  Position* compte_ = nullptr;
};

// Event handler for the library's parser, which stops when an event returns false. Open containers
// sit on pile_, innermost last, and join their parent only on closing. For `{"a":[1]}`, the object
// is pushed, key adds member `a` with an empty node, the array is pushed and receives 1, then
// closing the array fills `a` and closing the object sets racine_.
class Constructeur {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit Constructeur(const Position* compte) : compte_(compte) {}

  bool null() { return valeur(Noeud{}); }
  bool boolean(bool b) {
    Noeud n;
    n.sorte = Noeud::Sorte::Booleen;
    n.booleen = b;
    return valeur(std::move(n));
  }
  bool number_integer(number_integer_t v) {
    Noeud n;
    // Zero and above become Naturel whichever event delivers them, so an Entier is strictly
    // negative; `-0` arrives here as 0. lire_naturel relies on this to refuse every Entier as out
    // of range.
    if (v >= 0) {
      n.sorte = Noeud::Sorte::Naturel;
      n.naturel = static_cast<std::uint64_t>(v);
    } else {
      n.sorte = Noeud::Sorte::Entier;
      n.entier = v;
    }
    return valeur(std::move(n));
  }
  bool number_unsigned(number_unsigned_t v) {
    Noeud n;
    n.sorte = Noeud::Sorte::Naturel;
    n.naturel = v;
    return valeur(std::move(n));
  }
  bool number_float(number_float_t v, const string_t& brut) {
    Noeud n;
    n.sorte = Noeud::Sorte::Flottant;
    n.flottant = v;
    // The number is kept as written, for messages. The library also sends integers too large for
    // 64 bits here, so 18446744073709551616 becomes a Flottant and the integer readers refuse its
    // type.
    n.texte = brut;
    return valeur(std::move(n));
  }
  bool string(string_t& s) {
    Noeud n;
    n.sorte = Noeud::Sorte::Texte;
    n.texte = std::move(s);
    return valeur(std::move(n));
  }
  bool binary(binary_t&) { return false; }
  bool start_object(std::size_t) { return ouvrir(Noeud::Sorte::Objet); }
  bool key(string_t& cle) {
    Noeud& objet = pile_.back();
    // valeur fills this placeholder node next. positions_cles grows in step with membres, so one
    // index serves both; a repeated key is kept here and refused by Objet::ouvrir.
    objet.membres.emplace_back(std::move(cle), Noeud{});
    objet.positions_cles.push_back(*compte_);
    return true;
  }
  bool end_object() { return fermer(); }
  bool start_array(std::size_t) { return ouvrir(Noeud::Sorte::Tableau); }
  bool end_array() { return fermer(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    std::string_view quoi = e.what();
    // Le texte de la bibliothèque porte sa propre position : on garde la cause.
    if (const auto deux_points = quoi.find(": "); deux_points != std::string_view::npos) {
      quoi.remove_prefix(deux_points + 2);
    }
    // La bibliothèque cite les derniers octets lus : ils peuvent porter un vrai
    // nom, et ces messages remontent jusqu'à l'écran. On ne garde que la cause.
    std::string cause(quoi);
    if (const auto cite = cause.find("; last read: "); cite != std::string::npos) cause.erase(cite);
    echec_ = a_la_position(cause, *compte_);
    return false;
  }

  bool a_echoue() const { return !echec_.empty(); }
  const Echec& echec() const { return echec_; }
  Noeud& racine() { return racine_; }

 private:
  bool ouvrir(Noeud::Sorte sorte) {
    // The test precedes the push: with kProfondeurMax at 128, the 128th nested container is
    // accepted and the 129th refused. Stopping here raises no parse_error event, so echec_ is set
    // directly.
    if (pile_.size() >= kProfondeurMax) {
      echec_ = a_la_position("recursion limit exceeded", *compte_);
      return false;
    }
    Noeud n;
    n.sorte = sorte;
    pile_.push_back(std::move(n));
    return true;
  }
  bool fermer() {
    // The container leaves the stack before valeur runs, because valeur attaches the node to
    // whatever is on top, which must then be the parent.
    Noeud n = std::move(pile_.back());
    pile_.pop_back();
    return valeur(std::move(n));
  }
  bool valeur(Noeud n) {
    // For a container this is the position just after its closing bracket. Under an object parent,
    // the last member is the one key has just added, so back() below exists.
    n.fin = *compte_;
    if (pile_.empty()) {
      racine_ = std::move(n);
    } else if (Noeud& parent = pile_.back(); parent.sorte == Noeud::Sorte::Objet) {
      parent.membres.back().second = std::move(n);
    } else {
      parent.elements.push_back(std::move(n));
    }
    return true;
  }

  const Position* compte_;
  std::vector<Noeud> pile_;
  Noeud racine_;
  Echec echec_;
};

std::string joindre_noms(std::span<const std::string_view> noms) {
  std::string s;
  for (std::size_t i = 0; i < noms.size(); ++i) {
    if (i > 0) s += ", ";
    s += '`';
    s += noms[i];
    s += '`';
  }
  return s;
}

}  // namespace

Echec a_la_position(std::string_view message, Position position) {
  std::string s(message);
  s += " at line " + std::to_string(position.ligne) + " column " + std::to_string(position.colonne);
  return s;
}

Lu<Noeud> analyser(std::string_view texte) {
  Position compte;
  // La bibliothèque saute une marque d'ordre d'octets ; le JSON strict non.
  if (texte.starts_with("\xEF\xBB\xBF")) {
    compte.colonne = 1;
    return std::unexpected(a_la_position("expected value", compte));
  }
  Constructeur constructeur(&compte);
  IterateurCompte debut(texte.data(), &compte);
  IterateurCompte fin(texte.data() + texte.size(), nullptr);
  bool ok = false;
  try {
    // The true argument demands that only whitespace follow the value; the false one refuses
    // comments.
    ok = Json::sax_parse(debut, fin, &constructeur, nlohmann::detail::input_format_t::json, true, false);
  } catch (const std::exception& e) {
    return std::unexpected(a_la_position(e.what(), compte));
  }
  if (!ok || constructeur.a_echoue()) {
    if (constructeur.a_echoue()) return std::unexpected(constructeur.echec());
    return std::unexpected(a_la_position("invalid JSON", compte));
  }
  // La bibliothèque prend un NUL pour la fin de l'entrée : ce qui le suit
  // serait accepté sans être lu. Hors d'une chaîne, un NUL n'est jamais du JSON.
  if (const auto nul = texte.find('\0'); nul != std::string_view::npos) {
    Position ici;
    for (std::size_t i = 0; i < nul; ++i) {
      if (texte[i] == '\n') {
        ++ici.ligne;
        ici.colonne = 0;
      } else {
        ++ici.colonne;
      }
    }
    ++ici.colonne;
    return std::unexpected(a_la_position("trailing characters", ici));
  }
  return std::move(constructeur.racine());
}

std::string decrire(const Noeud& n) {
  switch (n.sorte) {
    case Noeud::Sorte::Nul: return "null";
    case Noeud::Sorte::Booleen: return n.booleen ? "boolean `true`" : "boolean `false`";
    case Noeud::Sorte::Naturel: return "integer `" + std::to_string(n.naturel) + "`";
    case Noeud::Sorte::Entier: return "integer `" + std::to_string(n.entier) + "`";
    case Noeud::Sorte::Flottant: return "floating point `" + n.texte + "`";
    case Noeud::Sorte::Texte: return "string " + Json(n.texte).dump(-1, ' ', false, Json::error_handler_t::replace);
    case Noeud::Sorte::Tableau: return "sequence";
    case Noeud::Sorte::Objet: return "map";
  }
  return "null";
}

Echec type_invalide(const Noeud& trouve, std::string_view attendu) {
  std::string m = "invalid type: " + decrire(trouve) + ", expected ";
  m += attendu;
  return a_la_position(m, trouve.fin);
}

Lu<Objet> Objet::ouvrir(const Noeud& noeud, std::string_view attendu) {
  if (noeud.sorte != Noeud::Sorte::Objet) return std::unexpected(type_invalide(noeud, attendu));
  Objet o;
  o.fin_ = noeud.fin;
  o.attendu_ = attendu;
  std::unordered_set<std::string_view> vues;
  for (std::size_t i = 0; i < noeud.membres.size(); ++i) {
    const auto& [cle, valeur] = noeud.membres[i];
    if (!vues.insert(cle).second) {
      return std::unexpected(a_la_position("duplicate field `" + cle + "`", noeud.positions_cles[i]));
    }
    o.membres_.emplace_back(cle, &valeur);
  }
  return o;
}

Lu<Objet> Objet::ouvrir_ou_sequence(const Noeud& noeud, std::string_view attendu,
                                    std::span<const std::string_view> noms) {
  if (noeud.sorte != Noeud::Sorte::Tableau) return ouvrir(noeud, attendu);
  Objet o;
  o.fin_ = noeud.fin;
  o.attendu_ = attendu;
  o.sequence_ = true;
  o.longueur_sequence_ = noeud.elements.size();
  o.champs_sequence_ = noms.size();
  // Elements are matched to names by position. With three names, four elements are refused, while
  // two leave the third field absent until requis asks for it. The names are stored as views, so
  // their characters must outlive the Objet.
  if (noeud.elements.size() > noms.size()) {
    return std::unexpected(a_la_position("trailing characters", noeud.fin));
  }
  for (std::size_t i = 0; i < noeud.elements.size(); ++i) o.membres_.emplace_back(noms[i], &noeud.elements[i]);
  return o;
}

const Noeud* Objet::champ(std::string_view cle) const {
  for (const auto& [nom, valeur] : membres_) {
    if (nom == cle) return valeur;
  }
  return nullptr;
}

const Noeud* Objet::optionnel(std::string_view cle) const {
  const Noeud* n = champ(cle);
  return (n == nullptr || n->sorte == Noeud::Sorte::Nul) ? nullptr : n;
}

Lu<const Noeud*> Objet::requis(std::string_view cle) const {
  // An explicit null counts as present here and is left to the lire_ functions to refuse;
  // optionnel treats it as absent instead.
  if (const Noeud* n = champ(cle)) return n;
  if (sequence_) {
    return std::unexpected(a_la_position("invalid length " + std::to_string(longueur_sequence_) + ", expected " +
                                             attendu_ + " with " + std::to_string(champs_sequence_) + " elements",
                                         fin_));
  }
  return std::unexpected(a_la_position("missing field `" + std::string(cle) + "`", fin_));
}

Lu<std::string> lire_texte(const Noeud& n) {
  if (n.sorte != Noeud::Sorte::Texte) return std::unexpected(type_invalide(n, "a string"));
  return n.texte;
}

Lu<std::uint64_t> lire_naturel(const Noeud& n, std::uint64_t max, std::string_view nom_type) {
  if (n.sorte == Noeud::Sorte::Naturel) {
    // The bound is max, and nom_type only feeds the message. With max 255, 300 is an invalid
    // value, not an invalid type.
    if (n.naturel > max) {
      return std::unexpected(a_la_position(
          "invalid value: integer `" + std::to_string(n.naturel) + "`, expected " + std::string(nom_type), n.fin));
    }
    return n.naturel;
  }
  if (n.sorte == Noeud::Sorte::Entier) {
    return std::unexpected(a_la_position(
        "invalid value: integer `" + std::to_string(n.entier) + "`, expected " + std::string(nom_type), n.fin));
  }
  return std::unexpected(type_invalide(n, nom_type));
}

Lu<std::int64_t> lire_entier(const Noeud& n) {
  if (n.sorte == Noeud::Sorte::Entier) return n.entier;
  if (n.sorte == Noeud::Sorte::Naturel) {
    // Without this test, a value above 9223372036854775807 would turn negative in the cast below.
    if (n.naturel > static_cast<std::uint64_t>(INT64_MAX)) {
      return std::unexpected(
          a_la_position("invalid value: integer `" + std::to_string(n.naturel) + "`, expected i64", n.fin));
    }
    return static_cast<std::int64_t>(n.naturel);
  }
  return std::unexpected(type_invalide(n, "i64"));
}

Lu<bool> lire_booleen(const Noeud& n) {
  if (n.sorte != Noeud::Sorte::Booleen) return std::unexpected(type_invalide(n, "a boolean"));
  return n.booleen;
}

Echec variante_inconnue(const Noeud& noeud, std::string_view trouve, std::span<const std::string_view> noms) {
  std::string m = "unknown variant `" + std::string(trouve) + "`, expected ";
  if (noms.empty()) {
    m += "nothing";
  } else if (noms.size() == 1) {
    m += joindre_noms(noms);
  } else if (noms.size() == 2) {
    m += "`" + std::string(noms[0]) + "` or `" + std::string(noms[1]) + "`";
  } else {
    m += "one of " + joindre_noms(noms);
  }
  return a_la_position(m, noeud.fin);
}

}  // namespace pseudonymisation::json

/*
 * Holds the whole store in memory and records each change on disk, either as one line appended to
 * a journal or by rewriting the state file. Opening loads the state, then replays the journal if
 * its header carries the SHA-256 of that state; content that cannot be read is set aside. A
 * mutating method takes the lock, checks its request against memory, builds a `Changement` and
 * gives it to `appliquer`, which picks the journal or the rewrite. Memory and disk must agree when
 * the lock is released, so a failed write leaves the old content in memory.
 */
#include "depot.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <thread>
#include <cstdio>
#include <exception>
#include <functional>
#include <unordered_map>
#include <utility>

#include "disque.hpp"
#include "pseudonymisation/src/fichiers.hpp"
#include "pseudonymisation/src/json.hpp"
#include "pseudonymisation/src/modele/lecture.hpp"
#include "pseudonymisation/src/unicode.hpp"

namespace application::depot {

namespace fs = std::filesystem;
namespace json = pseudonymisation::json;
namespace fichiers = pseudonymisation::fichiers;
namespace lecture = pseudonymisation::modele::lecture;
using pseudonymisation::DocumentEtSegments;
using pseudonymisation::Erreur;
using pseudonymisation::Resultat;
using pseudonymisation::echec;
using namespace modele;

namespace {

// Position matters. `Ecrivain::contenu` writes the members by these indices, and both readers
// attach their parsing functions to the same ones, so a new or moved name must be changed in all
// three places.
constexpr std::array<std::string_view, 6> kMembres = {"documents", "textes", "segments",
                                                     "pseudonymisations", "cartes", "envois"};
constexpr disque::Etapes kEtapesPose = {"écriture du dépôt", "pose du dépôt", "remplacement du dépôt"};
// Au-delà, le tampon d'écriture part sur le disque.
constexpr std::size_t kTampon = 1 << 20;

fs::path temporaire_de(const fs::path& chemin) {
  // The temporary stays in the same folder as its target, which lets a plain rename put it in
  // place: `etat.json` gives `etat.json.tmp`.
  fs::path t = chemin;
  t.replace_extension("json.tmp");
  return t;
}

// Pads with zeros but never cuts: 7 with a width of 3 gives "007", and 1234 gives "1234".
std::string numero(std::uint64_t valeur, std::size_t largeur) {
  std::string s = std::to_string(valeur);
  if (s.size() < largeur) s.insert(0, largeur - s.size(), '0');
  return s;
}

// --- Forme JSON du contenu ---------------------------------------------------

// Les exceptions du sérialiseur (UTF-8 invalide) deviennent l'échec rendu.
struct EchecSerialisation {
  std::string message;
};

std::string vers_texte(const json::Json& valeur, int indentation) {
  try {
    return valeur.dump(indentation, ' ', false, json::Json::error_handler_t::strict);
  } catch (const json::Json::exception& e) {
    throw EchecSerialisation{std::string("sérialisation du dépôt : ") + e.what()};
  }
}

// Écrit du JSON octet pour octet comme le sérialiseur (compact, ou indenté
// de deux espaces par niveau à partir d'une marge), directement dans une
// chaîne : ni arbre bâti pour les enregistrements nombreux (segments,
// remplacements), ni copie des textes. Un UTF-8 invalide est refusé avec le
// message du sérialiseur.
class Plume {
 public:
  // `marge` < 0 : compact.
  Plume(std::string& sortie, int marge) : s_(sortie), marge_(marge) {}

  void debut_objet() { ouvrir('{'); }
  void fin_objet() { fermer('}'); }
  void debut_liste() { ouvrir('['); }
  void fin_liste() { fermer(']'); }
  // Devant chaque valeur d'une liste.
  void element() { separer(); }
  // In an object, call `cle` and then write exactly one value; in a list, call `element` first.
  // `cle` has already placed the comma and the line break, so calling `element` after it would add
  // a second comma.
  void cle(std::string_view nom) {
    separer();
    chaine(nom);
    s_ += marge_ < 0 ? ":" : ": ";
  }

  void chaine(std::string_view texte) {
    if (!pseudonymisation::unicode::est_utf8_valide(texte)) {
      // Le message exact du sérialiseur, qui refuse la même chaîne.
      vers_texte(json::Json(std::string(texte)), -1);
      // Reached only if the serialiser accepts what the validity test refused; the text is
      // rejected all the same.
      throw EchecSerialisation{"sérialisation du dépôt : UTF-8 invalide"};
    }
    s_ += '"';
    std::size_t debut = 0;
    // Copies runs of ordinary bytes in one go and stops only at a character to escape. For a"b the
    // loop appends a, then the escaped quote, sets `debut` to 2, and the append after the loop
    // adds b. Bytes from 0x80 up belong to validated UTF-8 and pass unchanged.
    for (std::size_t i = 0; i < texte.size(); ++i) {
      const auto c = static_cast<unsigned char>(texte[i]);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      s_.append(texte.data() + debut, i - debut);
      debut = i + 1;
      switch (c) {
        case '"': s_ += "\\\""; break;
        case '\\': s_ += "\\\\"; break;
        case '\b': s_ += "\\b"; break;
        case '\t': s_ += "\\t"; break;
        case '\n': s_ += "\\n"; break;
        case '\f': s_ += "\\f"; break;
        case '\r': s_ += "\\r"; break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          const char u[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
          s_.append(u, sizeof u);
        }
      }
    }
    s_.append(texte.data() + debut, texte.size() - debut);
    s_ += '"';
  }
  void naturel(std::uint64_t v) {
    // The largest 64-bit value has 20 digits, so `to_chars` can't run out of room and its error
    // code needs no test.
    char tampon[24];
    const auto fin = std::to_chars(tampon, tampon + sizeof tampon, v).ptr;
    s_.append(tampon, static_cast<std::size_t>(fin - tampon));
  }
  void booleen(bool b) { s_ += b ? "true" : "false"; }

  // Une valeur quelconque de l'arbre JSON.
  void valeur(const json::Json& v) {
    switch (v.type()) {
      case json::Json::value_t::object:
        debut_objet();
        for (const auto& [k, x] : v.items()) {
          cle(k);
          valeur(x);
        }
        return fin_objet();
      case json::Json::value_t::array:
        debut_liste();
        for (const auto& x : v) {
          element();
          valeur(x);
        }
        return fin_liste();
      case json::Json::value_t::string:
        return chaine(v.get_ref<const std::string&>());
      case json::Json::value_t::number_unsigned:
        return naturel(v.get<std::uint64_t>());
      case json::Json::value_t::boolean:
        return booleen(v.get<bool>());
      default:
        // Entiers signés, flottants, null : l'écriture du sérialiseur.
        s_ += vers_texte(v, -1);
    }
  }

 private:
  void ouvrir(char c) {
    s_ += c;
    vides_.push_back(true);
  }
  // The level is popped before the line break, which lines the closing bracket up with the line
  // that opened it. An empty container gets no break and stays {} or [].
  void fermer(char c) {
    const bool vide = vides_.back();
    vides_.pop_back();
    if (!vide) aller_a_la_ligne();
    s_ += c;
  }
  // The first entry of a level finds true, writes no comma and clears the flag; later entries find
  // false and write one. At the root there is no level, hence nothing to separate.
  void separer() {
    if (vides_.empty()) return;
    if (!vides_.back()) s_ += ',';
    vides_.back() = false;
    aller_a_la_ligne();
  }
  void aller_a_la_ligne() {
    if (marge_ < 0) return;
    s_ += '\n';
    // Two spaces for each open level on top of the margin: with margin 0 and two open levels, the
    // next entry starts after four spaces.
    s_.append(static_cast<std::size_t>(marge_) + 2 * vides_.size(), ' ');
  }

  std::string& s_;
  int marge_;
  std::vector<bool> vides_;  // par niveau ouvert : rien n'y est encore écrit
};

// Serves both the state file and the journal lines, so a change of field here alters both formats.
// `lire_segment_source` has to read back what is written, including from files already on disk.
void ecrire_segment(Plume& p, const SegmentSource& s) {
  p.debut_objet();
  p.cle("id");
  p.chaine(s.id);
  p.cle("document_id");
  p.chaine(s.document_id);
  p.cle("ordre");
  p.naturel(s.ordre);
  p.cle("type_segment");
  p.chaine(nom_json(s.type_segment));
  p.cle("debut");
  p.naturel(s.debut);
  p.cle("fin");
  p.naturel(s.fin);
  // A missing label leaves out the key altogether instead of writing null.
  if (s.libelle) {
    p.cle("libelle");
    p.chaine(*s.libelle);
  }
  p.cle("sensibilite");
  p.chaine(nom_json(s.sensibilite));
  p.cle("origine_sensibilite");
  p.chaine(nom_json(s.origine_sensibilite));
  p.fin_objet();
}

void ecrire_remplacement(Plume& p, const Remplacement& r) {
  p.debut_objet();
  p.cle("ordre");
  p.naturel(r.ordre);
  p.cle("debut_source");
  p.naturel(r.debut_source);
  p.cle("fin_source");
  p.naturel(r.fin_source);
  p.cle("debut_zozuda");
  p.naturel(r.debut_zozuda);
  p.cle("fin_zozuda");
  p.naturel(r.fin_zozuda);
  p.cle("code");
  p.chaine(r.code);
  p.cle("ambigu");
  p.booleen(r.ambigu);
  p.cle("non_resolu");
  p.booleen(r.non_resolu);
  p.cle("origine");
  p.valeur(en_json(r.origine));
  p.cle("substitut");
  p.chaine(r.substitut);
  p.fin_objet();
}

// `ecrire_un` must write exactly one value and no separator, since `element` has just been called
// for it.
template <typename T, typename F>
void ecrire_liste(Plume& p, const std::vector<T>& elements, F&& ecrire_un) {
  p.debut_liste();
  for (const T& e : elements) {
    p.element();
    ecrire_un(p, e);
  }
  p.fin_liste();
}

void ecrire_segments(Plume& p, const std::vector<SegmentSource>& l) { ecrire_liste(p, l, ecrire_segment); }
void ecrire_carte(Plume& p, const std::vector<Remplacement>& l) { ecrire_liste(p, l, ecrire_remplacement); }

// Écrit la forme indentée du contenu, identique octet pour octet à
// `json::ecrire_indente` de l'objet entier, par morceaux d'environ
// `kTampon` octets confiés au puits.
class Ecrivain {
 public:
  // Reçoit chaque morceau ; il peut en prendre les octets (et laisser à
  // leur place une chaîne vide).
  using Puits = std::function<int(std::string&)>;
  explicit Ecrivain(Puits puits) : puits_(std::move(puits)) {}

  // Once the sink has failed, the loops below stop early and leave brackets open. That half-built
  // text goes nowhere, because `vider` no longer calls the sink, and the first error code is what
  // comes back.
  int contenu(const Contenu& c) {
    p_.debut_objet();
    liste(kMembres[0], c.documents, [](Plume& p, const DocumentIngere& d) { p.valeur(en_json(d)); });
    carte(kMembres[1], c.textes, [](Plume& p, const std::string& t) { p.chaine(t); });
    carte(kMembres[2], c.segments, ecrire_segments);
    liste(kMembres[3], c.pseudonymisations, [](Plume& p, const Zozudanymisation& z) { p.valeur(en_json(z)); });
    carte(kMembres[4], c.cartes, ecrire_carte);
    liste(kMembres[5], c.envois, [](Plume& p, const EntreeEnvoi& e) { p.valeur(en_json(e)); });
    p_.fin_objet();
    return vider();
  }

 private:
  int vider() {
    // The first non-zero code sticks. The buffer is cleared afterwards in either case, since the
    // sink may have copied the bytes, moved them out or left another string in their place.
    if (code_ == 0 && !tampon_.empty()) code_ = puits_(tampon_);
    tampon_.clear();
    return code_;
  }
  void peut_etre_vider() {
    // Tested after each complete record, so a chunk can exceed 1,048,576 bytes by as much as one
    // record; a very long text is never split.
    if (tampon_.size() >= kTampon) vider();
  }
  // Checks `code_` before each record, so that a full disk stops the serialisation instead of
  // letting it run to the end for nothing. `carte` does the same for maps.
  template <typename T, typename F>
  void liste(std::string_view nom, const std::vector<T>& elements, F&& ecrire_un) {
    p_.cle(nom);
    p_.debut_liste();
    for (const T& e : elements) {
      if (code_ != 0) return;
      p_.element();
      ecrire_un(p_, e);
      peut_etre_vider();
    }
    p_.fin_liste();
  }
  template <typename M, typename F>
  void carte(std::string_view nom, const M& membres, F&& ecrire_un) {
    p_.cle(nom);
    p_.debut_objet();
    for (const auto& [id, v] : membres) {
      if (code_ != 0) return;
      p_.cle(id);
      ecrire_un(p_, v);
      peut_etre_vider();
    }
    p_.fin_objet();
  }

  Puits puits_;
  std::string tampon_;
  // Margin 0 selects the indented form. The pen keeps a reference to `tampon_`, so an `Ecrivain`
  // must not be copied or moved: the new pen would still write into the old buffer.
  Plume p_{tampon_, 0};
  int code_ = 0;
};

json::Lu<std::map<std::string, std::string>> lire_textes(const json::Noeud& n) {
  if (n.sorte != json::Noeud::Sorte::Objet) return std::unexpected(json::type_invalide(n, "a map"));
  std::map<std::string, std::string> textes;
  // If a key comes twice in `membres`, its last value wins.
  for (const auto& [cle, valeur] : n.membres) {
    auto t = json::lire_texte(valeur);
    if (!t) return std::unexpected(std::move(t.error()));
    textes[cle] = std::move(*t);
  }
  return textes;
}

// Lecture rapide de la forme que le dépôt écrit lui-même (les six membres
// dans l'ordre, clés sans échappement) : chaque enregistrement est analysé
// seul, si bien que l'arbre du fichier entier n'est jamais en mémoire. Au
// moindre écart elle renonce, et l'analyse entière donne le résultat (et
// l'exact message d'erreur) : elle n'accepte rien que celle-ci refuserait.
class Morceaux {
 public:
  // Keeps a view, and `cle` returns views into the same bytes, so the text must outlive both the
  // reader and those keys.
  explicit Morceaux(std::string_view texte) : t_(texte) {}

  // Skips blanks first, and consumes the character only when it matches. This is what lets `liste`
  // and `carte` try a closing bracket before reading an element.
  bool car(char c) {
    blancs();
    if (i_ < t_.size() && t_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool fini() {
    blancs();
    return i_ == t_.size();
  }
  // Une clé sans échappement ni caractère de contrôle, suivie de « : ».
  std::optional<std::string_view> cle() {
    if (!car('"')) return std::nullopt;
    const std::size_t debut = i_;
    while (i_ < t_.size() && t_[i_] != '"') {
      const auto c = static_cast<unsigned char>(t_[i_]);
      if (c == '\\' || c < 0x20) return std::nullopt;
      ++i_;
    }
    if (i_ == t_.size()) return std::nullopt;
    const std::string_view k = t_.substr(debut, i_ - debut);
    ++i_;
    if (!pseudonymisation::unicode::est_utf8_valide(k) || !car(':')) return std::nullopt;
    return k;
  }
  // La valeur suivante analysée seule ; `niveau` : conteneurs qui
  // l'entourent dans le fichier.
  std::optional<json::Noeud> valeur(std::size_t niveau) {
    blancs();
    if (i_ == t_.size()) return std::nullopt;
    const std::size_t debut = i_;
    std::size_t profondeur = 0;
    std::size_t plus_profond = 0;
    const char premier = t_[i_];
    if (premier == '{' || premier == '[') {
      bool chaine = false;
      // Finds only where the value ends. Brackets inside strings must not count: in {"a":"}"} the
      // first closing brace is skipped because `chaine` is true, and the second one brings the
      // depth back to 0.
      for (; i_ < t_.size(); ++i_) {
        const char c = t_[i_];
        if (chaine) {
          if (c == '\\') {
            // Skips the escaped character, so that an escaped quote doesn't end the string.
            ++i_;
          } else if (c == '"') {
            chaine = false;
          }
        } else if (c == '"') {
          chaine = true;
        } else if (c == '{' || c == '[') {
          // Records the deepest level reached, for the depth test below: [[1],2] gives 2.
          plus_profond = std::max(plus_profond, ++profondeur);
        } else if ((c == '}' || c == ']') && --profondeur == 0) {
          ++i_;
          break;
        }
      }
      // The text ended before the container closed.
      if (profondeur != 0) return std::nullopt;
    } else if (premier == '"') {
      for (++i_; i_ < t_.size(); ++i_) {
        if (t_[i_] == '\\') {
          ++i_;
        } else if (t_[i_] == '"') {
          ++i_;
          break;
        }
      }
    } else {
      while (i_ < t_.size() && std::string_view(",]} \t\n\r").find(t_[i_]) == std::string_view::npos) ++i_;
    }
    // Près de la borne de profondeur, l'analyse entière tranche.
    if (niveau + plus_profond + 2 >= json::kProfondeurMax || i_ > t_.size()) return std::nullopt;
    // Validity is decided here, not by the scan, which treats } and ] alike. A slice such as [1}
    // or the empty slice left by a trailing comma fails to parse, and the caller falls back to the
    // full analysis.
    auto n = json::analyser(t_.substr(debut, i_ - debut));
    if (!n) return std::nullopt;
    return std::move(*n);
  }

  template <typename T, typename F>
  bool liste(std::vector<T>& sortie, F&& lire) {
    if (!car('[')) return false;
    if (car(']')) return true;
    do {
      // Level 2 stands for the root object and this list, the two containers already around the
      // element.
      auto n = valeur(2);
      if (!n) return false;
      auto v = lire(*n);
      if (!v) return false;
      // On a later failure `sortie` stays partly filled; `lire_par_morceaux` then discards the
      // whole `Contenu`.
      sortie.push_back(std::move(*v));
    } while (car(','));
    return car(']');
  }

  template <typename M, typename F>
  bool carte(M& sortie, F&& lire) {
    if (!car('{')) return false;
    if (car('}')) return true;
    do {
      auto k = cle();
      if (!k) return false;
      auto n = valeur(2);
      if (!n) return false;
      auto v = lire(*n);
      if (!v) return false;
      // A repeated key overwrites the earlier value, as in `lire_textes`.
      sortie[std::string(*k)] = std::move(*v);
    } while (car(','));
    return car('}');
  }

 private:
  void blancs() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\t' || t_[i_] == '\r')) ++i_;
  }

  std::string_view t_;
  std::size_t i_ = 0;
};

std::optional<Contenu> lire_par_morceaux(std::string_view octets) {
  Morceaux m(octets);
  Contenu c;
  // Requires a comma before each member except the first, and the exact name expected at that
  // rank. A member that is missing, moved or unknown therefore ends the fast reading.
  const auto membre = [&](std::size_t rang) {
    if (rang > 0 && !m.car(',')) return false;
    const auto k = m.cle();
    return k && *k == kMembres[rang];
  };
  const auto segments = [](const json::Noeud& n) { return lecture::liste(n, lire_segment_source); };
  const auto remplacements = [](const json::Noeud& n) { return lecture::liste(n, lire_remplacement); };
  // The chain stops at the first false, so each reader starts where the previous one ended. The
  // order of the calls is the file format; `fini` refuses anything left after the closing brace.
  const bool lu = m.car('{') && membre(0) && m.liste(c.documents, lire_document_ingere) && membre(1) &&
                  m.carte(c.textes, json::lire_texte) && membre(2) && m.carte(c.segments, segments) && membre(3) &&
                  m.liste(c.pseudonymisations, lire_zozudanymisation) && membre(4) &&
                  m.carte(c.cartes, remplacements) && membre(5) && m.liste(c.envois, lire_entree_envoi) &&
                  m.car('}') && m.fini();
  if (!lu) return std::nullopt;
  return c;
}

}  // namespace

// A failed fast reading is not an error: nothing of it is kept, and the full analysis starts again
// from the first byte. Passing false for `par_morceaux` goes straight to the full analysis.
json::Lu<Contenu> analyser_contenu(std::string_view octets, bool par_morceaux) {
  if (par_morceaux) {
    if (auto c = lire_par_morceaux(octets)) return std::move(*c);
  }
  auto noeud = json::analyser(octets);
  if (!noeud) return std::unexpected(std::move(noeud.error()));
  auto objet = json::Objet::ouvrir_ou_sequence(*noeud, "struct Contenu", kMembres);
  if (!objet) return std::unexpected(std::move(objet.error()));
  // These pointers refer to nodes owned by `noeud`. All six members are looked up before any is
  // decoded, so a missing member is reported ahead of a malformed one.
  std::array<const json::Noeud*, 6> membres{};
  for (std::size_t i = 0; i < membres.size(); ++i) {
    auto m = objet->requis(kMembres[i]);
    if (!m) return std::unexpected(std::move(m.error()));
    membres[i] = *m;
  }
  Contenu c;
  auto documents = lecture::liste(*membres[0], lire_document_ingere);
  if (!documents) return std::unexpected(std::move(documents.error()));
  auto textes = lire_textes(*membres[1]);
  if (!textes) return std::unexpected(std::move(textes.error()));
  auto segments = lire_segments_par_document(*membres[2]);
  if (!segments) return std::unexpected(std::move(segments.error()));
  auto pseudonymisations = lecture::liste(*membres[3], lire_zozudanymisation);
  if (!pseudonymisations) return std::unexpected(std::move(pseudonymisations.error()));
  auto cartes = lire_cartes(*membres[4]);
  if (!cartes) return std::unexpected(std::move(cartes.error()));
  auto envois = lecture::liste(*membres[5], lire_entree_envoi);
  if (!envois) return std::unexpected(std::move(envois.error()));
  c.documents = std::move(*documents);
  c.textes = std::move(*textes);
  c.segments = std::move(*segments);
  c.pseudonymisations = std::move(*pseudonymisations);
  c.cartes = std::move(*cartes);
  c.envois = std::move(*envois);
  return c;
}

namespace {

// --- Lectures de fichiers ----------------------------------------------------

bool existe(const fs::path& chemin) {
  struct stat st {};
  // `lstat` does not follow links, so a dangling link counts as present. Any failure of the call,
  // not only absence, gives false.
  return ::lstat(chemin.c_str(), &st) == 0;
}

// Returns 64 hexadecimal digits; the buffer has one more byte for the terminator. The result must
// equal what `poser_contenu` computes chunk by chunk for the same bytes, because the journal
// header is compared with it.
std::string empreinte(std::string_view octets) {
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(h, reinterpret_cast<const unsigned char*>(octets.data()), octets.size());
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

// Renomme `source` en `base` (ou `base`-2, -3… si pris), sans rien
// écraser ; rend le nouveau chemin ou le code errno.
std::expected<fs::path, int> mettre_de_cote(const fs::path& source, const std::string& base) {
  for (int essai = 1;; ++essai) {
    const fs::path cible = essai == 1 ? fs::path(base) : fs::path(base + "-" + std::to_string(essai));
    // With RENAME_NOREPLACE the kernel checks and renames in one step, so a file appearing at the
    // target in between can't be overwritten.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, cible.c_str(), RENAME_NOREPLACE) == 0) {
      fichiers::synchroniser_dossier_de(cible);
      return cible;
    }
    // Only a taken name leads to the next suffix. Any other error ends the search at once, and
    // when base-1000 is taken too, EEXIST itself is returned.
    if (errno != EEXIST || essai >= 1000) return std::unexpected(errno);
  }
}

// --- Changements --------------------------------------------------------------

SegmentSource* segment_dans(SegmentsParDocument& segments, std::string_view segment_id) {
  // L'identifiant porte celui de son document devant "-S" : on y cherche
  // d'abord, puis partout.
  const auto coupe = segment_id.rfind("-S");
  // "D001-S0003" is cut into "D001" and its suffix. `rfind` takes the last "-S", so a document
  // identifier that contains one itself is still cut in the right place.
  if (coupe != std::string_view::npos) {
    const auto it = segments.find(std::string(segment_id.substr(0, coupe)));
    if (it != segments.end()) {
      for (auto& s : it->second) {
        if (s.id == segment_id) return &s;
      }
    }
  }
  // The returned pointer goes into a vector of the content: use it before anything adds, removes
  // or replaces segments there.
  for (auto& [document, liste] : segments) {
    for (auto& s : liste) {
      if (s.id == segment_id) return &s;
    }
  }
  return nullptr;
}

// Gives null for an unknown identifier. The pointer does not survive an addition to `envois`,
// which may move the entries.
EntreeEnvoi* envoi_dans(std::vector<EntreeEnvoi>& envois, std::string_view id) {
  for (auto& e : envois) {
    if (e.id == id) return &e;
  }
  return nullptr;
}

}  // namespace

// Un changement du contenu, tel que le journal l'écrit et le rejoue.
struct DepotFichiers::Changement {
  // The values are indices into `kNoms`, both when writing and when reading, so the two lists must
  // keep the same order. The names are stored in journals on disk: changing one makes existing
  // lines unreadable.
  enum class Sorte { Ingestion, Sensibilite, Pseudonymisation, Envoi, EnvoiEffectue };
  Sorte sorte = Sorte::Ingestion;
  // `sorte` decides which fields count: `document`, `texte` and `segments` for an ingestion,
  // `segment` for a sensitivity, `pseudonymisation` and `carte` for a pseudonymisation, `entree`
  // for the two kinds of sending. The others keep their defaults and are neither written nor
  // applied.
  DocumentIngere document;
  std::string texte;
  std::vector<SegmentSource> segments;
  SegmentSource segment;
  Zozudanymisation pseudonymisation;
  std::vector<Remplacement> carte;
  EntreeEnvoi entree;

  static constexpr std::array<std::string_view, 5> kNoms = {"ingestion", "sensibilite", "pseudonymisation",
                                                            "envoi", "envoi_effectue"};

  // L'ingestion d'une source et sa pseudonymisation sont toujours suivies,
  // quand la préparation aboutit, de l'envoi consigné, avant que rien
  // n'en soit tiré hors du dépôt (copie, paires) : leurs lignes vont sur le
  // disque avec la sienne, une seule fois pour les trois. Les autres
  // changements y vont seuls.
  bool clot_sa_source() const { return sorte != Sorte::Ingestion && sorte != Sorte::Pseudonymisation; }

  // La ligne compacte du journal, saut de ligne compris : les octets
  // qu'écrirait le sérialiseur pour {"<sorte>": <corps>}.
  std::string ligne() const {
    std::string l;
    // A guess that avoids repeated growth, not a limit. A text of 80,000 bytes with 100 segments
    // reserves 80,000 + 10,000 + 16,000 + 512 = 106,512 bytes.
    if (sorte == Sorte::Ingestion) l.reserve(texte.size() + texte.size() / 8 + 160 * segments.size() + 512);
    if (sorte == Sorte::Pseudonymisation) l.reserve(200 * carte.size() + 512);
    Plume p(l, -1);
    p.debut_objet();
    p.cle(kNoms[static_cast<std::size_t>(sorte)]);
    switch (sorte) {
      case Sorte::Ingestion:
        p.debut_objet();
        p.cle("document");
        p.valeur(modele::en_json(document));
        p.cle("texte");
        p.chaine(texte);
        p.cle("segments");
        ecrire_segments(p, segments);
        p.fin_objet();
        break;
      case Sorte::Sensibilite:
        ecrire_segment(p, segment);
        break;
      case Sorte::Pseudonymisation:
        p.debut_objet();
        p.cle("pseudonymisation");
        p.valeur(modele::en_json(pseudonymisation));
        p.cle("carte");
        ecrire_carte(p, carte);
        p.fin_objet();
        break;
      case Sorte::Envoi:
      case Sorte::EnvoiEffectue:
        p.valeur(modele::en_json(entree));
        break;
    }
    p.fin_objet();
    // The only raw line break in the line: the compact form adds none, and `chaine` escapes those
    // inside texts. `ouvrir` relies on this when it cuts the journal at each break.
    l += '\n';
    return l;
  }

  static json::Lu<Changement> lire(std::string_view ligne) {
    auto noeud = json::analyser(ligne);
    if (!noeud) return std::unexpected(std::move(noeud.error()));
    // Exactly one member is accepted, since its name is the kind of change; with two, it would be
    // unclear which to apply.
    if (noeud->sorte != json::Noeud::Sorte::Objet || noeud->membres.size() != 1) {
      return std::unexpected(json::type_invalide(*noeud, "a single change"));
    }
    const auto& [nom, corps] = noeud->membres.front();
    Changement c;
    const auto rang = std::find(kNoms.begin(), kNoms.end(), nom);
    if (rang == kNoms.end()) return std::unexpected(json::variante_inconnue(*noeud, nom, kNoms));
    c.sorte = static_cast<Sorte>(rang - kNoms.begin());
    // Gives a pointer into `noeud`, valid until this function returns. A body that is not an
    // object and a missing field both come back as errors, not as null.
    auto champ = [&](std::string_view cle) -> json::Lu<const json::Noeud*> {
      auto o = json::Objet::ouvrir(corps, "struct Changement");
      if (!o) return std::unexpected(std::move(o.error()));
      auto n = o->requis(cle);
      if (!n) return std::unexpected(std::move(n.error()));
      return *n;
    };
    // Moves a decoded value to its place, or returns its error. The `if (!faute)` tests that
    // follow keep the first error and skip the remaining decoding.
    const auto lu = [](auto&& valeur, auto& cible) -> std::optional<std::string> {
      if (!valeur) return std::move(valeur.error());
      cible = std::move(*valeur);
      return std::nullopt;
    };
    std::optional<std::string> faute;
    switch (c.sorte) {
      case Sorte::Ingestion: {
        auto d = champ("document");
        auto t = champ("texte");
        auto s = champ("segments");
        if (!d || !t || !s) return std::unexpected(!d ? d.error() : !t ? t.error() : s.error());
        faute = lu(lire_document_ingere(**d), c.document);
        if (!faute) faute = lu(json::lire_texte(**t), c.texte);
        if (!faute) faute = lu(lecture::liste(**s, lire_segment_source), c.segments);
        break;
      }
      case Sorte::Sensibilite:
        faute = lu(lire_segment_source(corps), c.segment);
        break;
      case Sorte::Pseudonymisation: {
        auto z = champ("pseudonymisation");
        auto k = champ("carte");
        if (!z || !k) return std::unexpected(!z ? z.error() : k.error());
        faute = lu(lire_zozudanymisation(**z), c.pseudonymisation);
        if (!faute) faute = lu(lecture::liste(**k, lire_remplacement), c.carte);
        break;
      }
      case Sorte::Envoi:
      case Sorte::EnvoiEffectue:
        faute = lu(lire_entree_envoi(corps), c.entree);
        break;
    }
    if (faute) return std::unexpected(std::move(*faute));
    return c;
  }

  // Applique le changement et rend de quoi le défaire ; rien (et rien de
  // changé) quand il ne s'accorde pas au contenu.
  std::optional<std::function<void(Contenu&)>> appliquer(Contenu& c) && {
    // Each case checks first and modifies afterwards, which is why an empty result means untouched
    // content. The undo functions use `pop_back`, so they must run on the content exactly as this
    // change left it, before any other change.
    switch (sorte) {
      case Sorte::Ingestion: {
        // Copied before `document` is moved away; the undo function needs it too.
        const std::string id = document.id;
        if (c.textes.contains(id)) return std::nullopt;
        c.textes.emplace(id, std::move(texte));
        c.segments[id] = std::move(segments);
        c.documents.push_back(std::move(document));
        return [id](Contenu& k) {
          k.documents.pop_back();
          k.textes.erase(id);
          k.segments.erase(id);
        };
      }
      case Sorte::Sensibilite: {
        SegmentSource* cible = segment_dans(c.segments, segment.id);
        // A segment found under the right identifier but attached to another document is refused,
        // so a journal line can't move a segment between documents.
        if (cible == nullptr || cible->document_id != segment.document_id) return std::nullopt;
        SegmentSource avant = std::exchange(*cible, std::move(segment));
        return [avant = std::move(avant)](Contenu& k) { *segment_dans(k.segments, avant.id) = avant; };
      }
      case Sorte::Pseudonymisation: {
        const std::string id = pseudonymisation.document_id;
        if (!c.textes.contains(id)) return std::nullopt;
        std::optional<std::vector<Remplacement>> avant;
        // An empty `avant` means there was no map before, so undoing erases the entry. An existing
        // map, even an empty one, is put back.
        if (auto it = c.cartes.find(id); it != c.cartes.end()) avant = std::move(it->second);
        c.cartes[id] = std::move(carte);
        // The history grows while the map is replaced: two runs on D001 leave two entries in
        // `pseudonymisations` and one map, the latest.
        c.pseudonymisations.push_back(std::move(pseudonymisation));
        return [id, avant = std::move(avant)](Contenu& k) mutable {
          k.pseudonymisations.pop_back();
          if (avant) {
            k.cartes[id] = std::move(*avant);
          } else {
            k.cartes.erase(id);
          }
        };
      }
      case Sorte::Envoi: {
        if (envoi_dans(c.envois, entree.id) != nullptr) return std::nullopt;
        c.envois.push_back(std::move(entree));
        return [](Contenu& k) { k.envois.pop_back(); };
      }
      case Sorte::EnvoiEffectue: {
        EntreeEnvoi* cible = envoi_dans(c.envois, entree.id);
        if (cible == nullptr) return std::nullopt;
        // Replaces the whole entry in place, so it keeps its rank in `envois`.
        EntreeEnvoi avant = std::exchange(*cible, std::move(entree));
        return [avant = std::move(avant)](Contenu& k) { *envoi_dans(k.envois, avant.id) = avant; };
      }
    }
    return std::nullopt;
  }
};

// --- Lecture et écriture du contenu entier -----------------------------------

std::expected<Contenu, std::string> lire_contenu(const fs::path& chemin) {
  // Reads the state file alone. Changes that are still only in the journal don't appear, and an
  // unreadable file is reported but left where it is.
  auto octets = fichiers::lire_tout(chemin);
  if (!octets) {
    return std::unexpected("lecture du dépôt « " + chemin.string() + " » : " + disque::texte_errno(octets.error()));
  }
  auto contenu = analyser_contenu(*octets);
  if (!contenu) return std::unexpected("dépôt illisible : " + contenu.error());
  return std::move(*contenu);
}

std::expected<std::string, std::string> serialiser(const Contenu& contenu) {
  std::string octets;
  try {
    // This sink copies each chunk and always accepts it, so the result holds the same bytes that
    // `poser_contenu` would write.
    Ecrivain([&](std::string& morceau) {
      octets += morceau;
      return 0;
    }).contenu(contenu);
  } catch (const EchecSerialisation& e) {
    return std::unexpected(e.message);
  }
  return octets;
}

namespace {

struct Pose {
  // Both values outlive the write: the size sets the limit at which the journal is folded back,
  // the fingerprint goes into the next journal's header.
  std::uint64_t taille = 0;
  std::string empreinte;
};

// Hache et écrit les morceaux d'une pose, dans l'ordre, sur un fil à part,
// pendant que le fil du dépôt sérialise les suivants : le fil du lot ne paie
// que la sérialisation. Deux morceaux au plus attendent.
class HacherEtEcrire {
 public:
  HacherEtEcrire(int fd, crypto_hash_sha256_state& etat) : fd_(fd), etat_(etat), fil_([this] { travailler(); }) {}
  // Joins the thread even when an exception leaves the block, because destroying a running
  // `std::thread` ends the program.
  ~HacherEtEcrire() { (void)finir(); }
  HacherEtEcrire(const HacherEtEcrire&) = delete;
  HacherEtEcrire& operator=(const HacherEtEcrire&) = delete;

  // Prend les octets du morceau (lui laisse un tampon déjà écrit, vidé) ;
  // rend le code errno d'une écriture ratée, 0 sinon.
  int confier(std::string& morceau) {
    std::unique_lock<std::mutex> l(m_);
    // Slows the serialiser to the pace of the disk, so memory holds two waiting chunks, the one
    // being written and the one being built. An error also ends the wait, since nothing more will
    // be accepted.
    place_.wait(l, [&] { return file_.size() < 2 || code_ != 0; });
    if (code_ != 0) return code_;
    file_.push_back(std::move(morceau));
    morceau.clear();
    // Takes back a buffer that has already been written, whose capacity is usually kept, so that
    // later chunks need few new allocations.
    if (!libres_.empty()) {
      morceau = std::move(libres_.back());
      libres_.pop_back();
    }
    travail_.notify_one();
    return 0;
  }
  // Attend que tout soit écrit ; le code errno de la première écriture
  // ratée, 0 sinon.
  int finir() {
    {
      std::lock_guard<std::mutex> l(m_);
      fin_ = true;
    }
    travail_.notify_one();
    // The `joinable` test allows a second call: `poser_contenu` calls `finir` itself, then the
    // destructor does so again. After the join no other thread touches `code_`, so it is read
    // without the lock.
    if (fil_.joinable()) fil_.join();
    return code_;
  }

 private:
  void travailler() {
    std::unique_lock<std::mutex> l(m_);
    while (true) {
      travail_.wait(l, [&] { return !file_.empty() || fin_; });
      // The thread leaves only once the queue is empty, so chunks handed over before `finir` are
      // still dealt with.
      if (file_.empty()) return;
      std::string morceau = std::move(file_.front());
      file_.pop_front();
      // After an error, the remaining chunks are taken and dropped, which empties the queue
      // without writing past the failure.
      const bool ecrire = code_ == 0;
      l.unlock();
      int code = 0;
      if (ecrire) {
        // Hash and file receive the same bytes in the same order. This thread alone updates
        // `etat_`; the owner reads it only after `finir`.
        crypto_hash_sha256_update(&etat_, reinterpret_cast<const unsigned char*>(morceau.data()), morceau.size());
        code = fichiers::ecrire_tout(fd_, morceau);
      }
      morceau.clear();
      l.lock();
      // Keeps the first error; later chunks must not replace it.
      if (code_ == 0) code_ = code;
      libres_.push_back(std::move(morceau));
      place_.notify_one();
    }
  }

  const int fd_;
  crypto_hash_sha256_state& etat_;
  std::mutex m_;
  std::condition_variable travail_;
  std::condition_variable place_;
  std::deque<std::string> file_;
  std::vector<std::string> libres_;
  bool fin_ = false;
  int code_ = 0;
  std::thread fil_;  // dernier : il démarre une fois le reste construit
};

// Pourquoi le contenu ne s'est pas posé : le disque a refusé d'écrire, ou
// le contenu ne s'est pas sérialisé.
struct EchecPoseContenu {
  std::string message;
  bool du_disque = true;
};

// Pose le contenu en le sérialisant au fil de l'écriture ; rend la taille
// et l'empreinte des octets posés.
std::expected<Pose, EchecPoseContenu> poser_contenu(const fs::path& chemin, const Contenu& contenu) {
  Pose pose;
  bool serialisation = false;
  crypto_hash_sha256_state etat;
  auto resultat = disque::poser(
      chemin, temporaire_de(chemin),
      [&](int fd, std::string& message) {
        // Hash and size restart together each time this function runs, so they describe one single
        // write.
        crypto_hash_sha256_init(&etat);
        pose.taille = 0;
        HacherEtEcrire fil(fd, etat);
        try {
          const int code = Ecrivain([&](std::string& morceau) {
                             // Counted before the hand-over, because `confier` moves the bytes out
                             // and leaves another buffer in `morceau`.
                             pose.taille += morceau.size();
                             return fil.confier(morceau);
                           }).contenu(contenu);
          // Waits for the last chunks before returning: the file is complete only then, and an
          // error in them shows up here and not in `code`.
          const int suite = fil.finir();
          return code != 0 ? code : suite;
        } catch (const EchecSerialisation& e) {
          (void)fil.finir();
          message = e.message;
          // The flag, not the returned -1, is what later tells content that can't be serialised
          // from a disk that refused.
          serialisation = true;
          return -1;
        }
      },
      kEtapesPose);
  if (!resultat) return std::unexpected(EchecPoseContenu{std::move(resultat.error()), !serialisation});
  unsigned char h[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&etat, h);
  char hex[crypto_hash_sha256_BYTES * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  pose.empreinte = hex;
  return pose;
}

// Used both to write the header and to check it, so the comparison in `ouvrir` can be made byte
// for byte. The result is one JSON object with the fingerprint under "etat", followed by a line
// break.
std::string ligne_entete(const std::string& empreinte_etat) {
  json::Json entete = json::Json::object();
  entete["etat"] = empreinte_etat;
  return json::ecrire_compact(entete) + "\n";
}

}  // namespace

// Replaces the state file without touching a journal beside it. Unless the bytes are unchanged,
// that journal no longer matches the new fingerprint and the next opening won't replay it.
std::expected<void, std::string> ecrire(const fs::path& chemin, const Contenu& contenu) {
  auto pose = poser_contenu(chemin, contenu);
  if (!pose) return std::unexpected(std::move(pose.error().message));
  return {};
}

std::string texte_d_echec(const Erreur& erreur) {
  // `poser_tout` sets this cause when the disk refuses the state file.
  if (erreur.cause == Erreur::Cause::EcritureImpossible) {
    return "le dépôt de l'app ne s'écrit pas dans son dossier de données : " + erreur.detail;
  }
  return erreur.affichage();
}

// --- Ouverture -----------------------------------------------------------------

std::expected<Ouverture, std::string> ouvrir(const fs::path& dossier, pseudonymisation::horodatage::Horloge horloge) {
  if (auto ec = disque::creer_dossier_prive(dossier)) return std::unexpected("création du dépôt « " + dossier.string() + " » : " + disque::texte_errno(ec.value()));
  const fs::path chemin = dossier / kNomEtat;
  const fs::path temporaire = temporaire_de(chemin);
  const fs::path journal = dossier / kNomJournal;
  // Taken once, so all files set aside during this opening carry the same date in their names.
  const std::string date = pseudonymisation::horodatage::rfc3339_utc(horloge());

  Ouverture ouverture;
  Contenu contenu;
  std::optional<std::string> octets_etat;  // l'etat.json chargé
  bool illisible = false;
  const auto annoncer = [&](const std::string& phrase) {
    ouverture.avis = ouverture.avis ? *ouverture.avis + " " + phrase : phrase;
  };

  // Three outcomes: `octets_etat` is filled when the file was read; success with `illisible` set
  // when its content was set aside; an error when the file could not be read or moved, which stops
  // the opening.
  const auto charger = [&](const fs::path& fichier, std::string_view quoi) -> std::expected<void, std::string> {
    auto octets = fichiers::lire_tout(fichier);
    if (!octets) {
      return std::unexpected("lecture du dépôt « " + fichier.string() + " » : " + disque::texte_errno(octets.error()));
    }
    auto lu = analyser_contenu(*octets);
    if (lu) {
      contenu = std::move(*lu);
      octets_etat = std::move(*octets);
      return {};
    }
    // Illisible (le temporaire aussi) : mis de côté sous le nom d'etat.json,
    // jamais effacé.
    auto cote = mettre_de_cote(fichier, chemin.string() + ".illisible-" + date);
    if (!cote) {
      return std::unexpected("mise de côté du dépôt « " + fichier.string() + " » : " +
                             disque::texte_errno(cote.error()));
    }
    annoncer(std::string(quoi) + " (" + lu.error() + ") : il a été mis de côté sous « " + cote->string() +
             " », rien n'a été effacé.");
    illisible = true;
    return {};
  };

  if (existe(chemin)) {
    if (auto r = charger(chemin, "Le dépôt de l'app était illisible"); !r) return std::unexpected(std::move(r.error()));
  }
  // Sans etat.json lisible, un contenu complet laissé dans le temporaire est
  // repris ; la prochaine écriture ne le tronque donc jamais sans qu'il ait
  // été lu, repris ou mis de côté.
  if (!octets_etat && existe(temporaire)) {
    // Remembered before the call, because `charger` sets `illisible` itself if the temporary can't
    // be read either.
    const bool apres_illisible = illisible;
    auto r = charger(temporaire, apres_illisible ? "Son fichier temporaire était illisible aussi"
                                                 : "Le dépôt de l'app était illisible");
    if (!r) return std::unexpected(std::move(r.error()));
    if (octets_etat) {
      // Moved into place only after it was read in full. The journal can then be compared with
      // this content like with any other state.
      if (::rename(temporaire.c_str(), chemin.c_str()) != 0) {
        return std::unexpected("reprise du dépôt temporaire « " + temporaire.string() + " » : " +
                               disque::texte_errno(errno));
      }
      fichiers::synchroniser_dossier_de(chemin);
      if (apres_illisible) annoncer("L'app reprend le contenu complet que la dernière écriture avait laissé dans « " +
                                    temporaire.string() + " ».");
    }
  }
  // A first start has no file at all, so `illisible` is false and no notice is given.
  if (illisible && !octets_etat) annoncer("L'app repart d'un dépôt vide.");

  // Built with empty content. The loaded content is handed over at the end, once the journal has
  // been replayed, so an error on the way never exposes a half-replayed store.
  auto depot = std::unique_ptr<DepotFichiers>(new DepotFichiers(chemin, Contenu{}, std::move(horloge)));
  if (octets_etat) {
    depot->etat_pose_ = true;
    depot->taille_etat_ = octets_etat->size();
    // Computed from the bytes as read, not from a new serialisation, which could differ for a file
    // written in another layout.
    depot->empreinte_etat_ = empreinte(*octets_etat);
    octets_etat.reset();
  }

  if (existe(journal)) {
    auto octets = fichiers::lire_tout(journal);
    if (!octets) {
      return std::unexpected("lecture du dépôt « " + journal.string() + " » : " + disque::texte_errno(octets.error()));
    }
    const std::size_t fin_entete = octets->find('\n');
    // Replay needs three things: a loaded state, a header ended by a line break, and the
    // fingerprint of that very state. Otherwise changes could be applied to content they were not
    // made for, or applied twice.
    const bool prolonge = depot->etat_pose_ && fin_entete != std::string::npos &&
                          octets->compare(0, fin_entete + 1, ligne_entete(depot->empreinte_etat_)) == 0;
    if (!prolonge) {
      // If the state was read normally, a foreign header means a rewrite finished before its
      // journal was removed. If the state was missing or unreadable, the journal may hold changes
      // found nowhere else, so it is kept aside.
      if (depot->etat_pose_ && !illisible) {
        // Un journal d'un etat.json antérieur : déjà replié dans celui-ci.
        (void)::unlink(journal.c_str());
        fichiers::synchroniser_dossier_de(journal);
      } else if (auto cote = mettre_de_cote(journal, journal.string() + ".illisible-" + date); !cote) {
        return std::unexpected("mise de côté du dépôt « " + journal.string() + " » : " +
                               disque::texte_errno(cote.error()));
      } else {
        annoncer("Le journal du dépôt de l'app ne suivait pas le dépôt chargé : il a été mis de côté sous « " +
                 cote->string() + " », rien n'a été effacé.");
      }
    } else {
      std::size_t debut = fin_entete + 1;
      while (debut < octets->size()) {
        const std::size_t fin = octets->find('\n', debut);
        if (fin == std::string::npos) {
          // Une ligne coupée par un arrêt brutal : jamais rendue comme
          // écrite, elle ne compte pas.
          depot->journal_douteux_ = true;
          break;
        }
        auto changement = DepotFichiers::Changement::lire(std::string_view(*octets).substr(debut, fin - debut));
        std::optional<std::string> faute;
        if (!changement) {
          // Applying can fail on a well-formed line, for instance an ingestion whose identifier
          // already exists. The content is untouched by that line, and the ones before it stay
          // applied.
          faute = changement.error();
        } else if (!std::move(*changement).appliquer(contenu)) {
          faute = "changement sans objet dans le contenu";
        }
        if (faute) {
          auto cote = mettre_de_cote(journal, journal.string() + ".illisible-" + date);
          if (!cote) {
            return std::unexpected("mise de côté du dépôt « " + journal.string() + " » : " +
                                   disque::texte_errno(cote.error()));
          }
          annoncer("Le journal du dépôt de l'app était illisible (" + *faute + ") : il a été mis de côté sous « " +
                   cote->string() + " », rien n'a été effacé. L'app repart du dépôt tel qu'il était avant ce changement.");
          depot->journal_douteux_ = true;
          break;
        }
        debut = fin + 1;
      }
      // Recorded only when each line was replayed to its end, so that later lines can be appended.
      // Otherwise `journal_douteux_` forces a full rewrite at the next change, as appending after
      // a cut line would join the two into one unreadable line.
      if (!depot->journal_douteux_) depot->taille_journal_ = octets->size();
    }
  }

  depot->contenu_ = std::move(contenu);
  ouverture.depot = std::move(depot);
  return ouverture;
}

// --- Le dépôt --------------------------------------------------------------------

namespace {

// Tient le verrou ; une exception qui traverse l'opération empoisonne le
// dépôt : la mémoire peut être à demi changée.
class Garde {
 public:
  // The flag is read in the body, after `verrou_` has been taken in the initialiser list. A thread
  // that waited behind a failed operation therefore sees the mark it left.
  Garde(std::shared_mutex& verrou, bool& empoisonne) : verrou_(verrou), empoisonne_(empoisonne) {
    if (empoisonne_) pseudonymisation::faute_de_programmation("dépôt empoisonné");
  }
  ~Garde() {
    // Compares with the count at construction, so a guard created while another exception is
    // already unwinding does not poison the store by itself. This body runs before `verrou_` is
    // released, so the flag changes under the lock.
    if (std::uncaught_exceptions() > exceptions_) empoisonne_ = true;
  }

 private:
  std::lock_guard<std::shared_mutex> verrou_;
  bool& empoisonne_;
  int exceptions_ = std::uncaught_exceptions();
};

// Une lecture qui ne change rien : partagée avec les autres lectures, elle
// n'empoisonne jamais.
class GardePartagee {
 public:
  GardePartagee(std::shared_mutex& verrou, const bool& empoisonne) : verrou_(verrou) {
    if (empoisonne) pseudonymisation::faute_de_programmation("dépôt empoisonné");
  }

 private:
  std::shared_lock<std::shared_mutex> verrou_;
};

}  // namespace

DepotFichiers::DepotFichiers(fs::path chemin, Contenu contenu, pseudonymisation::horodatage::Horloge horloge)
    : chemin_(std::move(chemin)), horloge_(std::move(horloge)), contenu_(std::move(contenu)) {}

// Puts deferred lines on disk at a normal close, for example an ingestion that no sending
// followed. A destructor has nobody to report an error to, so the code is dropped.
DepotFichiers::~DepotFichiers() {
  (void)synchroniser_journal();
  fermer_journal();
}

std::string DepotFichiers::maintenant() const { return pseudonymisation::horodatage::rfc3339_utc(horloge_()); }

// Also forgets any pending synchronisation. Call it after `synchroniser_journal`, or when the
// journal is being dropped or will be rewritten.
void DepotFichiers::fermer_journal() {
  if (journal_ >= 0) ::close(journal_);
  journal_ = -1;
  a_synchroniser_ = false;
  dossier_a_synchroniser_ = false;
}

int DepotFichiers::synchroniser_journal() {
  if (journal_ < 0 || !a_synchroniser_) return 0;
  // On failure the flags stay set, so the lines still count as not yet on disk.
  if (::fdatasync(journal_) != 0) return errno;
  ++synchronisations_;
  a_synchroniser_ = false;
  // Syncing a file doesn't secure its name in the folder. A newly created journal needs this
  // second step once, or it could vanish after a power cut along with its lines.
  if (dossier_a_synchroniser_) fichiers::synchroniser_dossier_de(chemin_.parent_path() / kNomJournal);
  dossier_a_synchroniser_ = false;
  return 0;
}

Resultat<void> DepotFichiers::poser_tout() {
  auto pose = poser_contenu(chemin_, contenu_);
  if (!pose) {
    // After a failure it is unknown which state file is in place, so the journal can't be trusted
    // to extend it. The next change starts with another full rewrite.
    journal_douteux_ = true;
    Erreur erreur = Erreur::donnee_invalide(std::move(pose.error().message));
    if (pose.error().du_disque) erreur.cause = Erreur::Cause::EcritureImpossible;
    return echec(std::move(erreur));
  }
  // The new state is in place before the old journal goes. If the program stops between the two,
  // that journal still names the previous fingerprint, and `ouvrir` does not apply its changes a
  // second time.
  etat_pose_ = true;
  taille_etat_ = pose->taille;
  empreinte_etat_ = std::move(pose->empreinte);
  // Le journal est replié : effacé (son entête ne prolonge plus rien s'il
  // reste).
  fermer_journal();
  const fs::path journal = chemin_.parent_path() / kNomJournal;
  (void)::unlink(journal.c_str());
  fichiers::synchroniser_dossier_de(journal);
  // Zero tells `journaliser` to create a new journal with a header for the fingerprint just
  // stored.
  taille_journal_ = 0;
  journal_douteux_ = false;
  return {};
}

std::expected<void, std::string> DepotFichiers::journaliser(const std::string& ligne, bool synchroniser) {
  const fs::path journal = chemin_.parent_path() / kNomJournal;
  // `taille_journal_` counts only accepted bytes, which makes it the length to cut back to. With
  // 500 bytes accepted and 120 bytes of a 300-byte line written, the file returns to 500.
  const auto rater = [&](int code) -> std::expected<void, std::string> {
    // Un changement rendu en échec ne doit pas être rejoué : ce qui a pu en
    // passer est retiré, et la prochaine écriture repose tout.
    if (journal_ >= 0) (void)::ftruncate(journal_, static_cast<off_t>(taille_journal_));
    journal_douteux_ = true;
    fermer_journal();
    fichiers::signaler_refus_disque(journal.parent_path(), code, true);
    return std::unexpected("écriture du dépôt « " + journal.string() + " » : " + disque::texte_errno(code));
  };
  bool nouveau = false;
  if (journal_ < 0) {
    nouveau = taille_journal_ == 0;
    // Jamais à travers un lien planté à ce nom : un journal neuf est créé
    // exclusivement, un journal existant n'est repris que s'il est un fichier
    // ordinaire.
    if (nouveau && ::unlink(journal.c_str()) != 0 && errno != ENOENT) return rater(errno);
    journal_ = nouveau ? ::open(journal.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600)
                       : ::open(journal.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (journal_ < 0) return rater(errno);
    struct stat etat {};
    // Examines the open descriptor, not the path, so the file checked is the one that will be
    // written.
    if (::fstat(journal_, &etat) != 0) return rater(errno);
    if (!S_ISREG(etat.st_mode)) return rater(EINVAL);
    if (nouveau) {
      const std::string entete = ligne_entete(empreinte_etat_);
      if (::fchmod(journal_, 0600) != 0) return rater(errno);
      if (const int code = fichiers::ecrire_tout(journal_, entete); code != 0) return rater(code);
      // Counted before the line is written: if the line fails, `rater` cuts back to the header
      // alone.
      taille_journal_ = entete.size();
    }
  }
  if (const int code = fichiers::ecrire_tout(journal_, ligne); code != 0) return rater(code);
  // Écrite, la ligne survit à un programme tué ; la mise sur disque des
  // lignes différées se fait avec celle qui les suit.
  a_synchroniser_ = true;
  // Stays set until a synchronisation succeeds, even if the line that created the journal was
  // deferred.
  dossier_a_synchroniser_ = dossier_a_synchroniser_ || nouveau;
  if (synchroniser) {
    if (const int code = synchroniser_journal(); code != 0) return rater(code);
  }
  // Last on purpose: until the line is written and, when asked, synchronised, a failure must still
  // cut it off.
  taille_journal_ += ligne.size();
  return {};
}

Resultat<void> DepotFichiers::appliquer(Changement changement) {
  std::string ligne;
  try {
    // Serialised before anything changes, so a text with invalid UTF-8 is refused with both memory
    // and disk intact.
    ligne = changement.ligne();
  } catch (const EchecSerialisation& e) {
    return echec(Erreur::donnee_invalide(e.message));
  }
  // Un lien ou un fichier spécial planté au nom du journal n'est jamais
  // suivi : tout est reposé, ce qui retire ce nom.
  if (journal_ < 0 && taille_journal_ > 0) {
    struct stat etat {};
    const fs::path journal = chemin_.parent_path() / kNomJournal;
    if (::lstat(journal.c_str(), &etat) == 0 && !S_ISREG(etat.st_mode)) journal_douteux_ = true;
  }
  // The journal may grow to the size of the state, which bounds replay time and spreads the cost
  // of rewrites. With a state of 10,000 bytes and a journal of 9,800, a 200-byte line is appended
  // and a 201-byte line triggers the rewrite. Without a state file there is no fingerprint for a
  // journal to extend.
  const bool reposer = journal_douteux_ || !etat_pose_ || taille_journal_ + ligne.size() > taille_etat_;
  if (!reposer) {
    // Disk first, memory second: if the append fails, nothing has to be undone.
    if (auto j = journaliser(ligne, changement.clot_sa_source()); !j) {
      return echec(Erreur::donnee_invalide(std::move(j.error())));
    }
    // Frees the serialised copy, which can be as large as the document, before the change is
    // applied.
    ligne.clear();
    ligne.shrink_to_fit();
    // The calling method checked the change against the same content under the same lock, so a
    // refusal here means the two sets of checks no longer agree.
    if (!std::move(changement).appliquer(contenu_)) {
      pseudonymisation::faute_de_programmation("dépôt : changement journalisé sans objet");
    }
    return {};
  }
  ligne.clear();
  ligne.shrink_to_fit();
  // The opposite order to the journal path: `poser_tout` serialises `contenu_`, so the change must
  // already be in it. `defaire` takes it out again if the write fails.
  auto defaire = std::move(changement).appliquer(contenu_);
  if (!defaire) pseudonymisation::faute_de_programmation("dépôt : changement sans objet");
  if (auto p = poser_tout(); !p) {
    (*defaire)(contenu_);
    return p;
  }
  return {};
}

Resultat<std::vector<SegmentSource>> DepotFichiers::segments_du_document(std::string_view document_id) const {
  Garde g(verrou_, empoisonne_);
  const auto it = contenu_.segments.find(std::string(document_id));
  // An unknown document gives an empty list, whereas `texte_du_document` gives an error; callers
  // can't use this to test whether a document exists.
  if (it == contenu_.segments.end()) return std::vector<SegmentSource>{};
  return it->second;
}

Resultat<std::string> DepotFichiers::texte_du_document(std::string_view document_id) const {
  Garde g(verrou_, empoisonne_);
  const auto it = contenu_.textes.find(std::string(document_id));
  if (it == contenu_.textes.end()) {
    return echec(Erreur::donnee_invalide("document inconnu : " + std::string(document_id)));
  }
  return it->second;
}

Resultat<SegmentSource> DepotFichiers::marquer_sensibilite_segment(std::string_view segment_id,
                                                                   Sensibilite sensibilite,
                                                                   OrigineSensibilite origine) {
  Garde g(verrou_, empoisonne_);
  const SegmentSource* actuel = segment_dans(contenu_.segments, segment_id);
  if (actuel == nullptr) return echec(Erreur::segment_introuvable(std::string(segment_id)));
  // Once a segment's origin is validation, only another validation can change it; any other origin
  // is refused, even with the same sensitivity.
  if (actuel->origine_sensibilite == OrigineSensibilite::validation && origine != OrigineSensibilite::validation) {
    return echec(Erreur::sensibilite_verrouillee(std::string(segment_id)));
  }
  Changement c;
  c.sorte = Changement::Sorte::Sensibilite;
  // Starts from the whole current segment, because applying the change replaces all its fields.
  // `actuel` points into the content and must not be used after `appliquer`.
  c.segment = *actuel;
  c.segment.sensibilite = sensibilite;
  c.segment.origine_sensibilite = origine;
  SegmentSource rendu = c.segment;
  if (auto r = appliquer(std::move(c)); !r) return echec(std::move(r.error()));
  return rendu;
}

Resultat<Zozudanymisation> DepotFichiers::enregistrer_pseudonymisation(std::string_view document_id,
                                                                      const TexteZozudanymise& texte) {
  Garde g(verrou_, empoisonne_);
  const std::string id(document_id);
  if (!contenu_.textes.contains(id)) return echec(Erreur::donnee_invalide("document inconnu : " + id));
  Changement c;
  c.sorte = Changement::Sorte::Pseudonymisation;
  // Filled by position, so the order must follow the fields of `Zozudanymisation`: document,
  // fingerprint, date, then the three counts.
  c.pseudonymisation = {id, texte.empreinte, maintenant(), texte.remplacements.size(), texte.nb_ambigus,
                        texte.nb_non_resolus};
  c.carte = texte.remplacements;
  Zozudanymisation rendu = c.pseudonymisation;
  if (auto r = appliquer(std::move(c)); !r) return echec(std::move(r.error()));
  return rendu;
}

Resultat<void> DepotFichiers::consigner_envoi(const EntreeEnvoi& entree) {
  Garde g(verrou_, empoisonne_);
  if (envoi_dans(contenu_.envois, entree.id) != nullptr) {
    return echec(Erreur::donnee_invalide("envoi déjà consigné sous l'id " + entree.id +
                                         " : le journal ne rejoue pas une entrée"));
  }
  Changement c;
  c.sorte = Changement::Sorte::Envoi;
  // This kind closes its source. When it goes to the journal, its synchronisation also puts the
  // deferred lines of the ingestion and pseudonymisation before it on disk.
  c.entree = entree;
  return appliquer(std::move(c));
}

Resultat<DocumentEtSegments> DepotFichiers::ingerer_document(std::optional<std::string> chemin_source,
                                                             std::optional<json::Json> meta,
                                                             ExtraitSegmente extrait) {
  Garde g(verrou_, empoisonne_);
  // The same source is recognised by its fingerprint, whatever path it was read from.
  for (const auto& d : contenu_.documents) {
    if (d.empreinte_source == extrait.empreinte) {
      return echec(Erreur::donnee_invalide("document déjà ingéré (empreinte " + extrait.empreinte + ")"));
    }
  }
  // Segment bounds count Unicode scalars, not bytes: an accented letter stored on two bytes counts
  // for one. Checking them against `texte.size()` would let through bounds beyond the end.
  const std::uint64_t nb_caracteres = pseudonymisation::unicode::nombre_scalaires(extrait.texte);
  std::stable_sort(extrait.segments.begin(), extrait.segments.end(),
                   [](const SegmentPropose& a, const SegmentPropose& b) { return a.ordre < b.ordre; });
  for (std::size_t i = 0; i < extrait.segments.size(); ++i) {
    const SegmentPropose& s = extrait.segments[i];
    // Bounds are half-open, so a text of 10 characters accepts [4, 10) and refuses [4, 11). An
    // empty segment, with equal bounds, is accepted.
    if (s.fin > nb_caracteres || s.debut > s.fin) {
      return echec(Erreur::donnee_invalide("bornes [" + std::to_string(s.debut) + ", " + std::to_string(s.fin) +
                                           ") hors du texte de " + std::to_string(nb_caracteres) +
                                           " caractères (ordre " + std::to_string(s.ordre) + ")"));
    }
    // Triés : un ordre répété suit immédiatement son premier.
    if (i > 0 && extrait.segments[i - 1].ordre == s.ordre) {
      return echec(Erreur::donnee_invalide("ordre " + std::to_string(s.ordre) + " dupliqué"));
    }
  }

  Changement c;
  c.sorte = Changement::Sorte::Ingestion;
  DocumentIngere& d = c.document;
  // Numbered from the count: with two documents the next is D003, and the thousandth is D1000.
  // This works because documents are never removed one at a time; `vider` removes them all and
  // numbering restarts at D001.
  d.id = "D" + numero(contenu_.documents.size() + 1, 3);
  // Seul un fichier retouché à la main peut tenir déjà ce numéro.
  if (contenu_.textes.contains(d.id) ||
      std::ranges::any_of(contenu_.documents, [&](const DocumentIngere& autre) { return autre.id == d.id; })) {
    return echec(Erreur::donnee_invalide("document " + d.id + " déjà présent dans le dépôt"));
  }
  d.format = extrait.format;
  d.empreinte_source = extrait.empreinte;
  d.chemin_original = std::move(chemin_source);
  d.meta = std::move(meta);
  // Gardées telles que le fichier les relira : membres triés.
  if (d.meta) d.meta = en_json(d)["meta"];
  d.date_ingestion = maintenant();
  d.nb_caracteres = nb_caracteres;
  for (const auto& s : extrait.segments) {
    // Builds identifiers like D003-S0007, the form `segment_dans` cuts to find the document
    // directly. The fields are given by position and must follow the order in `SegmentSource`.
    c.segments.push_back({d.id + "-S" + numero(s.ordre, 4), d.id, s.ordre, s.type_segment, s.debut, s.fin,
                          s.libelle, s.sensibilite, s.origine_sensibilite});
  }
  c.texte = std::move(extrait.texte);
  // Copied before `c` is moved into `appliquer`; the text is not part of what is returned.
  DocumentEtSegments rendu{c.document, c.segments};
  if (auto r = appliquer(std::move(c)); !r) return echec(std::move(r.error()));
  return rendu;
}

Resultat<EntreeEnvoi> DepotFichiers::marquer_envoi_effectue(const BordereauEnvoi& bordereau,
                                                            std::string_view adr_aipd, std::string_view adr_charte) {
  Garde g(verrou_, empoisonne_);
  const std::string& document_id = bordereau.entree.document_id;
  const Zozudanymisation* derniere = nullptr;
  // Goes backwards to find the document's latest run, since the history keeps earlier ones too.
  for (auto it = contenu_.pseudonymisations.rbegin(); it != contenu_.pseudonymisations.rend(); ++it) {
    if (it->document_id == document_id) {
      derniere = &*it;
      break;
    }
  }
  // The slip must match the latest run. If the document was pseudonymised again with a different
  // result after the slip was prepared, the map in the store no longer describes the text being
  // sent.
  if (derniere == nullptr || derniere->empreinte_zozuda != bordereau.empreinte_zozuda) {
    return echec(Erreur::donnee_invalide("la carte persistée du document " + document_id +
                                         " a été remplacée depuis la préparation de ce bordereau : il ne peut plus "
                                         "être marqué envoyé"));
  }
  const EntreeEnvoi* actuelle = envoi_dans(contenu_.envois, bordereau.entree.id);
  if (actuelle == nullptr) return echec(Erreur::donnee_invalide("envoi inconnu : " + bordereau.entree.id));
  if (actuelle->statut == StatutEnvoi::Envoye) {
    return echec(Erreur::donnee_invalide("envoi " + bordereau.entree.id +
                                         " déjà marqué envoyé : la transition ne se rejoue pas"));
  }
  Changement c;
  c.sorte = Changement::Sorte::EnvoiEffectue;
  // Keeps the recorded entry and changes only its status, date and two references; the other
  // fields of the slip's own entry are not used.
  c.entree = *actuelle;
  c.entree.statut = StatutEnvoi::Envoye;
  c.entree.date_envoi = maintenant();
  c.entree.adr_aipd = std::string(adr_aipd);
  c.entree.adr_charte = std::string(adr_charte);
  EntreeEnvoi rendue = c.entree;
  if (auto r = appliquer(std::move(c)); !r) return echec(std::move(r.error()));
  return rendue;
}

Resultat<std::vector<Remplacement>> DepotFichiers::carte_du_document(std::string_view document_id) const {
  Garde g(verrou_, empoisonne_);
  const auto it = contenu_.cartes.find(std::string(document_id));
  // Empty both for an unknown document and for one without a map, so the caller can't tell them
  // apart.
  if (it == contenu_.cartes.end()) return std::vector<Remplacement>{};
  return it->second;
}

// Makes the same comparison as the duplicate test in `ingerer_document`, so a caller can find the
// existing document instead of having its ingestion refused.
std::optional<std::string> DepotFichiers::id_pour_empreinte(std::string_view empreinte_source) const {
  Garde g(verrou_, empoisonne_);
  for (const auto& d : contenu_.documents) {
    if (d.empreinte_source == empreinte_source) return d.id;
  }
  return std::nullopt;
}

// Takes no lock: the caller must already hold one, and taking it again here would deadlock. The
// returned views point into `contenu_.pseudonymisations`, so they are valid only while that lock
// is held.
std::vector<std::string_view> DepotFichiers::retenus_a_rejouer(std::span<const std::string> documents) const {
  std::unordered_map<std::string_view, std::size_t> derniere;
  for (std::size_t i = 0; i < contenu_.pseudonymisations.size(); ++i) {
    // Later runs overwrite earlier ones, leaving the index of each document's latest run.
    derniere[contenu_.pseudonymisations[i].document_id] = i;
  }
  std::vector<std::pair<std::size_t, std::string_view>> retenus;
  for (const std::string& id : documents) {
    const auto rang = derniere.find(id);
    // Skips documents lacking a run, a text or a map, which is what allows the callers to use `at`
    // without a test.
    if (rang == derniere.end() || !contenu_.textes.contains(id) || !contenu_.cartes.contains(id)) continue;
    if (std::ranges::any_of(retenus, [&](const auto& r) { return r.second == id; })) continue;
    retenus.emplace_back(rang->second, rang->first);
  }
  // Orders by latest run, not by request. After runs on D001, D002 and D001 again, the ranks are 2
  // for D001 and 1 for D002, so D002 comes first.
  std::ranges::sort(retenus);
  std::vector<std::string_view> ids;
  for (const auto& r : retenus) ids.push_back(r.second);
  return ids;
}

std::vector<DepotFichiers::CarteARejouer> DepotFichiers::cartes_a_rejouer(
    std::span<const std::string> documents) const {
  std::vector<CarteARejouer> cartes;
  Garde g(verrou_, empoisonne_);
  for (const std::string_view id : retenus_a_rejouer(documents)) {
    const std::string cle(id);
    // Copies text and map, so the result stays valid after the lock is released.
    cartes.push_back({cle, {contenu_.textes.at(cle), contenu_.cartes.at(cle)}});
  }
  return cartes;
}

std::vector<pseudonymisation::remplacement::PaireReversible> DepotFichiers::paires_reversibles(
    const TableCorrespondance& table, std::span<const std::string> documents) const {
  std::vector<pseudonymisation::remplacement::CarteDocument> cartes;
  // Holds no lock of its own, since `cartes_a_rejouer` takes it. The pairs are then computed on
  // copies while other operations can proceed.
  for (CarteARejouer& c : cartes_a_rejouer(documents)) cartes.push_back(std::move(c.carte));
  return pseudonymisation::remplacement::paires_reversibles_depuis_cartes(std::move(cartes), table);
}

std::vector<pseudonymisation::remplacement::PaireReversible> DepotFichiers::paires_distinctes(
    pseudonymisation::remplacement::RejeuPaires rejeu, std::span<const std::string> documents) const {
  pseudonymisation::remplacement::PairesDistinctes distinctes;
  // Rejoué en place, sous un verrou partagé : les rejeux d'un dossier
  // tournent ensemble, et aucun texte n'est copié.
  GardePartagee g(verrou_, empoisonne_);
  for (const std::string_view id : retenus_a_rejouer(documents)) {
    const std::string cle(id);
    // One accumulator receives the documents in replay order. `rejeu` must not call back into this
    // store, because the lock is held throughout.
    rejeu.ajouter(contenu_.textes.at(cle), contenu_.cartes.at(cle), distinctes);
  }
  return std::move(distinctes).prendre();
}

std::expected<void, std::string> DepotFichiers::vider() {
  Garde g(verrou_, empoisonne_);
  Contenu vide;
  // The old content is kept in `vide` until the empty state is on disk, then swapped back if the
  // write fails. On success `poser_tout` also removes the journal, so the old changes are not
  // replayed.
  std::swap(vide, contenu_);
  if (auto p = poser_tout(); !p) {
    std::swap(vide, contenu_);
    return std::unexpected(std::move(p.error().detail));
  }
  return {};
}

std::vector<modele::DocumentIngere> DepotFichiers::documents() const {
  Garde g(verrou_, empoisonne_);
  return contenu_.documents;
}

Contenu DepotFichiers::contenu() const {
  Garde g(verrou_, empoisonne_);
  return contenu_.clone();
}

std::uint64_t DepotFichiers::synchronisations_du_journal() const {
  Garde g(verrou_, empoisonne_);
  // Counts successful synchronisations of the journal only; full rewrites of the state are not
  // included.
  return synchronisations_;
}

}  // namespace application::depot

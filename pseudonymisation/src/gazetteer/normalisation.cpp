#include "gazetteer/normalisation.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "unicode.hpp"

namespace pseudonymisation::gazetteer {

namespace {

enum Classe : std::uint8_t {
  kSeparateur = 0,
  kAlphanumerique = 1,
  kApostrophe = 2,   // U+0027 et U+2019
  kTraitUnion = 3,   // U+002D : dans un jeton, mais séparateur de mots dans une clé
};

// Au-delà, la contribution d'un caractère est calculée à chaque rencontre :
// la table couvre les écritures latines, grecques, cyrilliques et la
// ponctuation générale, soit presque tout texte français.
constexpr char32_t kFinTable = 0x2500;
constexpr std::uint8_t kCalculDirect = 0xFF;
constexpr std::size_t kCapacite = 6;

// Contribution d'un caractère de mot à la clé : cédille lue « s »,
// décomposition canonique, marques combinantes retirées, minuscule complète,
// apostrophe typographique repliée. Calculer caractère par caractère donne
// la même chose que décomposer le morceau entier : dans les données Unicode
// liées, tout caractère de classe combinatoire non nulle est une marque
// combinante, si bien que le réordonnancement canonique ne déplace que des
// caractères retirés ensuite.
void ajouter_contribution(std::string& sortie, char32_t c) {
  if (c == U'\u00E7' || c == U'\u00C7') {
    sortie.push_back('s');
    return;
  }
  if (c == U'\u2019' || c == U'\'') {
    sortie.push_back('\'');
    return;
  }
  const char32_t seul[1] = {c};
  for (char32_t d : unicode::nfd(std::u32string_view(seul, 1))) {
    if (!unicode::est_marque_combinante(d)) unicode::ajouter_minuscule_complete(sortie, d);
  }
}

Classe classe_calculee(char32_t c) {
  if (c == U'\'' || c == U'\u2019') return kApostrophe;
  if (c == U'-') return kTraitUnion;
  return unicode::est_alphanumerique(c) ? kAlphanumerique : kSeparateur;
}

struct Entree {
  Classe classe = kSeparateur;
  std::uint8_t longueur = 0;
  char octets[kCapacite] = {};
};

// Table figée au premier appel, en lecture seule ensuite : elle ne dépend
// que des données Unicode liées, donc ne change rien aux résultats.
const std::vector<Entree>& table_caracteres() {
  static const std::vector<Entree> table = [] {
    std::vector<Entree> t(kFinTable);
    std::string contribution;
    for (char32_t c = 0; c < kFinTable; ++c) {
      Entree& e = t[c];
      e.classe = classe_calculee(c);
      if (e.classe != kAlphanumerique && e.classe != kApostrophe) continue;
      contribution.clear();
      ajouter_contribution(contribution, c);
      if (contribution.size() > kCapacite) {
        e.longueur = kCalculDirect;
        continue;
      }
      e.longueur = static_cast<std::uint8_t>(contribution.size());
      for (std::size_t i = 0; i < contribution.size(); ++i) e.octets[i] = contribution[i];
    }
    return t;
  }();
  return table;
}

// Octet de clé d'un caractère ASCII de mot ; 0 pour un séparateur.
constexpr auto kMotAscii = [] {
  struct { char v[128]; } t{};
  for (int c = 0; c < 128; ++c) {
    if (c >= 'a' && c <= 'z') t.v[c] = static_cast<char>(c);
    else if (c >= 'A' && c <= 'Z') t.v[c] = static_cast<char>(c + 32);
    else if (c >= '0' && c <= '9') t.v[c] = static_cast<char>(c);
    else if (c == '\'') t.v[c] = '\'';
  }
  return t;
}();

constexpr auto kJetonAscii = [] {
  struct { bool v[128]; } t{};
  for (int c = 0; c < 128; ++c) t.v[c] = kMotAscii.v[c] != 0 || c == '-';
  return t;
}();

// Décodage en ligne des séquences bien formées de deux et trois octets, les
// plus courantes en français ; tout le reste passe par lire_scalaire, qui
// fait foi.
inline char32_t lire(std::string_view t, std::size_t& pos) {
  const auto o0 = static_cast<unsigned char>(t[pos]);
  if (o0 >= 0xC2 && o0 <= 0xDF && pos + 1 < t.size()) {
    const auto o1 = static_cast<unsigned char>(t[pos + 1]);
    if ((o1 & 0xC0) == 0x80) {
      pos += 2;
      return (char32_t{o0 & 0x1Fu} << 6) | (o1 & 0x3Fu);
    }
  } else if (o0 >= 0xE0 && o0 <= 0xEF && pos + 2 < t.size()) {
    const auto o1 = static_cast<unsigned char>(t[pos + 1]);
    const auto o2 = static_cast<unsigned char>(t[pos + 2]);
    if ((o1 & 0xC0) == 0x80 && (o2 & 0xC0) == 0x80) {
      const char32_t c = (char32_t{o0 & 0x0Fu} << 12) | (char32_t{o1 & 0x3Fu} << 6) | (o2 & 0x3Fu);
      if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
        pos += 3;
        return c;
      }
    }
  }
  return unicode::lire_scalaire(t, pos);
}

inline bool mot_ascii(unsigned char o) { return o < 0x80 && kMotAscii.v[o] != 0; }

bool prefixe_elide_court(char c) {
  switch (c) {
    case 'c': case 'd': case 'j': case 'l': case 'm': case 'n': case 's': case 't':
      return true;
    default:
      return false;
  }
}

// Construit la clé dans une seule chaîne : chaque morceau y est écrit en
// minuscules, puis élidé et débarrassé de ses apostrophes sur place.
class Cle {
 public:
  explicit Cle(std::size_t taille_source) { cle_.reserve(taille_source); }

  // Suite de caractères ASCII de mot, recopiée puis mise en minuscules sur
  // place.
  void ajouter_ascii(std::string_view suite) {
    ouvrir();
    const std::size_t debut = cle_.size();
    cle_.append(suite);
    for (std::size_t i = debut; i < cle_.size(); ++i) {
      const char m = kMotAscii.v[static_cast<unsigned char>(cle_[i])];
      apostrophe_ |= m == '\'';
      cle_[i] = m;
    }
  }
  void ajouter(const Entree& e, char32_t c) {
    ouvrir();
    if (e.classe == kApostrophe) apostrophe_ = true;
    if (e.longueur == 1) cle_.push_back(e.octets[0]);
    else if (e.longueur == kCalculDirect) ajouter_contribution(cle_, c);
    else cle_.append(e.octets, e.longueur);
  }
  void ajouter_hors_table(char32_t c) {
    ouvrir();
    ajouter_contribution(cle_, c);
  }

  void fermer() {
    if (!ouvert_) return;
    ouvert_ = false;
    if (apostrophe_) elider();
    // Morceau vide (élision seule, marques seules) : il disparaît avec
    // l'espace qui le précédait.
    if (cle_.size() == debut_) cle_.resize(debut_ == 0 ? 0 : debut_ - 1);
  }

  std::string resultat() && {
    fermer();
    return std::move(cle_);
  }

 private:
  void ouvrir() {
    if (ouvert_) return;
    ouvert_ = true;
    apostrophe_ = false;
    if (!cle_.empty()) cle_.push_back(' ');
    debut_ = cle_.size();
  }

  void elider() {
    const std::string_view morceau = std::string_view(cle_).substr(debut_);
    std::size_t coupe = 0;
    if (morceau.starts_with("jusqu'")) coupe = 6;
    else if (morceau.starts_with("qu'")) coupe = 3;
    else if (morceau.size() >= 2 && morceau[1] == '\'' && prefixe_elide_court(morceau[0])) coupe = 2;
    std::size_t ecriture = debut_;
    for (std::size_t lecture = debut_ + coupe; lecture < cle_.size(); ++lecture) {
      if (cle_[lecture] != '\'') cle_[ecriture++] = cle_[lecture];
    }
    cle_.resize(ecriture);
  }

  std::string cle_;
  std::size_t debut_ = 0;
  bool ouvert_ = false;
  bool apostrophe_ = false;
};

}  // namespace

std::string normaliser_agressif(std::string_view texte) {
  const Entree* table = table_caracteres().data();
  Cle cle(texte.size());
  const std::size_t n = texte.size();
  std::size_t pos = 0;
  while (pos < n) {
    const auto octet = static_cast<unsigned char>(texte[pos]);
    if (octet < 0x80) {
      if (kMotAscii.v[octet] == 0) {
        cle.fermer();
        ++pos;
        continue;
      }
      std::size_t fin = pos + 1;
      while (fin < n && mot_ascii(static_cast<unsigned char>(texte[fin]))) ++fin;
      cle.ajouter_ascii(texte.substr(pos, fin - pos));
      pos = fin;
      continue;
    }
    const char32_t c = lire(texte, pos);
    if (c < kFinTable) {
      const Entree& e = table[c];
      if (e.classe == kAlphanumerique || e.classe == kApostrophe) cle.ajouter(e, c);
      else cle.fermer();
    } else if (unicode::est_alphanumerique(c)) {
      cle.ajouter_hors_table(c);
    } else {
      cle.fermer();
    }
  }
  return std::move(cle).resultat();
}

std::vector<Jeton> jetons_avec_offsets(std::string_view texte) {
  const Entree* table = table_caracteres().data();
  std::vector<Jeton> jetons;
  const std::size_t n = texte.size();
  // Un jeton et son séparateur font rarement moins de six octets en français.
  jetons.reserve(n / 6 + 1);
  std::size_t pos = 0;
  std::size_t car = 0;
  bool dedans = false;
  Jeton courant;
  while (pos < n) {
    const std::size_t debut = pos;
    const auto octet = static_cast<unsigned char>(texte[pos]);
    bool de_jeton;
    if (octet < 0x80) {
      de_jeton = kJetonAscii.v[octet];
      ++pos;
    } else {
      const char32_t c = lire(texte, pos);
      de_jeton = c < kFinTable ? table[c].classe != kSeparateur : unicode::est_alphanumerique(c);
    }
    if (de_jeton && !dedans) {
      dedans = true;
      courant.debut_octet = debut;
      courant.debut_car = car;
    } else if (!de_jeton && dedans) {
      dedans = false;
      courant.fin_octet = debut;
      courant.fin_car = car;
      jetons.push_back(courant);
    }
    ++car;
  }
  if (dedans) {
    courant.fin_octet = n;
    courant.fin_car = car;
    jetons.push_back(courant);
  }
  return jetons;
}

namespace {

bool est_apostrophe(char32_t c) { return c == U'\'' || c == U'\u2019'; }

}  // namespace

bool ecrite_avec_capitale(std::string_view surface) {
  std::size_t pos = 0;
  bool premiere_vue = false;
  while (pos < surface.size()) {
    const char32_t c = unicode::lire_scalaire(surface, pos);
    if (unicode::est_espace_blanc(c)) {
      if (premiere_vue) return false;
      continue;
    }
    if (est_apostrophe(c) && premiere_vue) {
      // L'élision : la lettre qui suit l'apostrophe.
      while (pos < surface.size()) {
        const char32_t d = unicode::lire_scalaire(surface, pos);
        if (unicode::est_lettre(d)) return !unicode::est_minuscule(d);
        if (!est_apostrophe(d)) return false;
      }
      return false;
    }
    if (!unicode::est_lettre(c)) continue;
    if (!premiere_vue) {
      if (!unicode::est_minuscule(c)) return true;
      premiere_vue = true;
    }
  }
  return false;
}

bool casse_de_mot_ordinaire(std::string_view mot) {
  std::size_t pos = 0;
  bool en_tete = true;
  while (pos < mot.size()) {
    const char32_t c = unicode::lire_scalaire(mot, pos);
    if (est_apostrophe(c)) {
      en_tete = true;
      continue;
    }
    if (!unicode::est_lettre(c)) continue;
    if (!en_tete && !unicode::est_minuscule(c)) return false;
    en_tete = false;
  }
  return true;
}

std::string blancs_replies(std::string_view texte) {
  std::string sortie;
  bool blanc = false;
  std::size_t pos = 0;
  while (pos < texte.size()) {
    const std::size_t debut = pos;
    const char32_t c = unicode::lire_scalaire(texte, pos);
    const bool coupure_forcee = c == U'\\' && pos < texte.size() && (texte[pos] == '\n' || texte[pos] == '\r');
    if (coupure_forcee || unicode::est_espace_blanc(c)) {
      blanc = true;
      continue;
    }
    if (blanc && !sortie.empty()) sortie += ' ';
    blanc = false;
    sortie.append(texte.substr(debut, pos - debut));
  }
  return sortie;
}

}  // namespace pseudonymisation::gazetteer

namespace pseudonymisation::gazetteer {

std::pair<std::size_t, std::size_t> bornes_du_nom(std::u32string_view c, std::size_t debut, std::size_t fin) {
  fin = std::min(fin, c.size());
  debut = std::min(debut, fin);
  while (debut < fin && !unicode::est_alphanumerique(c[debut])) ++debut;
  while (fin > debut) {
    const char32_t dernier = c[fin - 1];
    if (unicode::est_alphanumerique(dernier)) break;
    // Une parenthèse ou un crochet que le nom a ouverts (« Dupont (SARL) »).
    if ((dernier == U')' || dernier == U']') &&
        c.substr(debut, fin - debut).find(dernier == U')' ? U'(' : U'[') != std::u32string_view::npos) {
      break;
    }
    // Le point d'une initiale : une lettre seule devant lui…
    if (dernier == U'.' && fin - debut >= 2 && unicode::est_alphabetique(c[fin - 2]) &&
        (fin - 2 == debut || !unicode::est_alphanumerique(c[fin - 3]))) {
      break;
    }
    // … ou deux lettres d'un prénom abrégé (« Ph. », « Ch. »).
    if (dernier == U'.' && fin - debut >= 3 && unicode::est_majuscule(c[fin - 3]) &&
        unicode::est_minuscule(c[fin - 2]) && (fin - 3 == debut || !unicode::est_alphanumerique(c[fin - 4]))) {
      break;
    }
    --fin;
  }
  return {debut, fin};
}

std::string nom_seul(std::string_view forme) {
  const std::u32string c = unicode::decoder_valide(forme);
  const auto [debut, fin] = bornes_du_nom(c, 0, c.size());
  if (debut == 0 && fin == c.size()) return std::string(forme);
  return unicode::encoder(std::u32string_view(c).substr(debut, fin - debut));
}

}  // namespace pseudonymisation::gazetteer

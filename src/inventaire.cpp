#include "inventaire.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "pseudonymisation/src/unicode.hpp"

namespace application::inventaire {

namespace unicode = pseudonymisation::unicode;

namespace {

// ------------------------------------------------------ Caractères et mots

// Chemins courts en ligne pour l'ASCII, qui fait l'essentiel d'un texte
// français ; le reste passe par la couche Unicode.
inline char32_t lire(std::string_view texte, std::size_t& pos) {
  const auto octet = static_cast<unsigned char>(texte[pos]);
  if (octet < 0x80) {
    ++pos;
    return octet;
  }
  return unicode::lire_scalaire(texte, pos);
}

inline bool est_alphanumerique(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return unicode::est_alphanumerique(c);
}

inline bool est_numerique(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  const std::string_view cat = unicode::categorie_generale(c);
  return cat == "Nd" || cat == "Nl" || cat == "No";
}

inline void ajouter_minuscule(std::string& sortie, char32_t c) {
  if (c < 0x80) {
    sortie.push_back(static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c));
  } else {
    unicode::ajouter_minuscule_complete(sortie, c);
  }
}

std::string minuscule(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  for (std::size_t pos = 0; pos < texte.size();) ajouter_minuscule(sortie, lire(texte, pos));
  return sortie;
}

enum class Coupure { Aucune, Proposition, Phrase };

inline Coupure coupure(char32_t c) {
  switch (c) {
    case U'\n': case U'!': case U'.': case U'?':
      return Coupure::Phrase;
    case U'\t': case U'\r': case U'"': case U'(': case U')': case U',': case U'-': case U'/':
    case U':': case U';': case U'[': case U']': case U'|': case U'«': case U'»': case U'–':
    case U'—': case U'“': case U'”': case U'…':
      return Coupure::Proposition;
    default:
      return Coupure::Aucune;
  }
}

// Le test de capitale, nourri caractère par caractère pour que le découpage
// le fasse au passage.
class Capitale {
 public:
  void ajouter(char32_t c) {
    switch (etat_) {
      case Etat::Vide:
        if (unicode::est_alphabetique(c) && unicode::est_majuscule(c)) {
          etat_ = Etat::Lettre;
        } else {
          etat_ = est_numerique(c) ? Etat::UnChiffre : Etat::Non;
        }
        break;
      case Etat::Lettre:
        if (c < 0x80 ? (c >= '0' && c <= '9') : est_numerique(c)) etat_ = Etat::Non;
        break;
      case Etat::UnChiffre:
      case Etat::DeuxChiffres:
        if (est_numerique(c)) {
          etat_ = etat_ == Etat::UnChiffre ? Etat::DeuxChiffres : Etat::Non;
        } else if (unicode::est_alphabetique(c)) {
          etat_ = unicode::est_majuscule(c) ? Etat::Suffixe : Etat::Non;
        } else {
          etat_ = Etat::Non;
        }
        break;
      case Etat::Suffixe:
        if (!unicode::est_alphabetique(c)) etat_ = Etat::Non;
        break;
      case Etat::Non:
        break;
    }
  }
  bool resultat() const { return etat_ == Etat::Lettre || etat_ == Etat::Suffixe; }

 private:
  enum class Etat { Vide, Lettre, UnChiffre, DeuxChiffres, Suffixe, Non };
  Etat etat_ = Etat::Vide;
};

bool est_particule_minuscule(std::string_view m) {
  static constexpr std::array<std::string_view, 8> particules = {"de", "du", "le", "la",
                                                                  "des", "les", "van", "von"};
  return std::find(particules.begin(), particules.end(), m) != particules.end();
}

// Découpe le texte en une seule lecture ; pour chaque mot, sa minuscule, sa
// capitale, sa longueur en caractères et la casse de sa première lettre sont
// tirées au passage, sans relire le mot.
class Decoupeur {
 public:
  explicit Decoupeur(std::string_view texte) : texte_(texte) {}

  bool suivant(Mot& mot) {
    bool en_cours = false;
    std::size_t fin_texte = 0;  // octet après le dernier caractère alphanumérique
    std::size_t tirets = 0;     // traits d'union en attente après lui
    while (pos_ < texte_.size()) {
      const std::size_t debut = pos_;
      const char32_t c = lire(texte_, pos_);
      if (est_alphanumerique(c)) {
        if (!en_cours) {
          en_cours = true;
          mot.debut = debut;
          mot.debut_de_phrase = phrase_;
          mot.apres_coupure = coupure_;
          minuscule_.clear();
          capitale_ = Capitale{};
          nb_caracteres_ = 0;
          commence_par_minuscule_ = unicode::est_minuscule(c);
        } else {
          for (; tirets > 0; --tirets) {
            capitale_.ajouter(U'-');
            ++nb_caracteres_;
          }
        }
        ajouter_minuscule(minuscule_, c);
        capitale_.ajouter(c);
        ++nb_caracteres_;
        fin_texte = pos_;
        continue;
      }
      if (c == U'-' && en_cours) {
        ++tirets;
        minuscule_.push_back('-');
        continue;
      }
      if (en_cours) {
        terminer(mot, fin_texte, tirets, debut);
        classer(c);
        return true;
      }
      classer(c);
    }
    if (en_cours) {
      terminer(mot, fin_texte, tirets, texte_.size());
      return true;
    }
    return false;
  }

  // Valables jusqu'au mot suivant.
  std::string_view minuscule() const { return minuscule_; }
  bool capitalise() const { return capitale_.resultat(); }
  std::size_t nb_caracteres() const { return nb_caracteres_; }
  bool commence_par_minuscule() const { return commence_par_minuscule_; }

 private:
  void terminer(Mot& mot, std::size_t fin_texte, std::size_t tirets, std::size_t fin) {
    mot.texte = texte_.substr(mot.debut, fin_texte - mot.debut);
    mot.fin = fin;
    minuscule_.resize(minuscule_.size() - tirets);
    phrase_ = false;
    coupure_ = false;
  }

  void classer(char32_t c) {
    switch (coupure(c)) {
      case Coupure::Phrase:
        phrase_ = coupure_ = true;
        break;
      case Coupure::Proposition:
        coupure_ = true;
        break;
      case Coupure::Aucune:
        break;
    }
  }

  std::string_view texte_;
  std::size_t pos_ = 0;
  bool phrase_ = true;
  bool coupure_ = false;
  std::string minuscule_;
  Capitale capitale_;
  std::size_t nb_caracteres_ = 0;
  bool commence_par_minuscule_ = false;
};

struct HachageTexte {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Les deux ensembles de minuscules en un : chaque forme minuscule distincte
// reçoit un numéro, et ses deux appartenances sont des bits.
class Formes {
 public:
  static constexpr std::uint8_t kMinuscule = 1;         // vue avec une minuscule initiale
  static constexpr std::uint8_t kCapitaleHorsDebut = 2;  // vue capitalisée hors début de phrase

  std::uint32_t numero(std::string_view forme) {
    auto it = numeros_.find(forme);
    if (it == numeros_.end()) {
      it = numeros_.emplace(std::string(forme), static_cast<std::uint32_t>(etats_.size())).first;
      etats_.push_back(0);
    }
    return it->second;
  }
  void marquer(std::uint32_t numero, std::uint8_t bit) { etats_[numero] |= bit; }
  bool porte(std::uint32_t numero, std::uint8_t bit) const { return (etats_[numero] & bit) != 0; }
  bool porte(std::string_view forme, std::uint8_t bit) const {
    const auto it = numeros_.find(forme);
    return it != numeros_.end() && porte(it->second, bit);
  }

 private:
  std::unordered_map<std::string, std::uint32_t, HachageTexte, std::equal_to<>> numeros_;
  std::vector<std::uint8_t> etats_;
};

// Ce que la recherche des suites garde d'un mot. Les mots qui ne peuvent ni
// ouvrir ni prolonger une suite (minuscules hors particules, mots d'une
// lettre, « A4 »…) ne font que l'arrêter : une suite d'entre eux se réduit
// à une seule barrière.
struct MotUtile {
  std::size_t debut = 0;
  std::size_t fin = 0;
  std::uint32_t longueur = 0;  // octets de `texte`
  std::uint32_t forme = 0;     // numéro de la minuscule
  bool debut_de_phrase = false;
  bool apres_coupure = false;
  bool nom = false;        // capitalisé, deux caractères au moins, pas une particule
  bool particule = false;  // toute casse
  bool capitalise_long = false;
  bool barriere = false;

  bool lie() const { return !debut_de_phrase && !apres_coupure; }
};

class Moissonneur {
 public:
  explicit Moissonneur(std::string_view texte) : texte_(texte) {}

  Decompte decompter() {
    lire_mots();
    chercher_suites();
    return std::move(decompte_);
  }

  bool ecartee(const std::string& surface, const Occurrences& occ) const {
    return occ.nb_mots == 1 && occ.hors_debut_de_phrase == 0 &&
           formes_.porte(minuscule(surface), Formes::kMinuscule);
  }

 private:
  void lire_mots() {
    Decoupeur decoupeur(texte_);
    Mot mot;
    while (decoupeur.suivant(mot)) {
      const std::uint32_t forme = formes_.numero(decoupeur.minuscule());
      const bool capitalise = decoupeur.capitalise();
      if (decoupeur.commence_par_minuscule()) formes_.marquer(forme, Formes::kMinuscule);
      if (capitalise && !mot.debut_de_phrase) formes_.marquer(forme, Formes::kCapitaleHorsDebut);
      const bool particule = est_particule_minuscule(decoupeur.minuscule());
      const bool capitalise_long = capitalise && decoupeur.nb_caracteres() >= 2;
      if (!particule && !capitalise_long) {
        if (mots_.empty() || !mots_.back().barriere) mots_.push_back(MotUtile{.barriere = true});
        continue;
      }
      mots_.push_back(MotUtile{.debut = mot.debut,
                               .fin = mot.fin,
                               .longueur = static_cast<std::uint32_t>(mot.texte.size()),
                               .forme = forme,
                               .debut_de_phrase = mot.debut_de_phrase,
                               .apres_coupure = mot.apres_coupure,
                               .nom = capitalise_long && !particule,
                               .particule = particule,
                               .capitalise_long = capitalise_long});
    }
  }

  bool nom_lie(std::size_t j) const { return j < mots_.size() && mots_[j].lie() && mots_[j].nom; }

  void chercher_suites() {
    const std::size_t n = mots_.size();
    std::size_t i = 0;
    while (i < n) {
      const MotUtile& tete = mots_[i];
      // Une particule capitale qui ouvre une phrase n'ouvre jamais une suite.
      const bool ouvre =
          tete.nom || (tete.particule && tete.capitalise_long && !tete.debut_de_phrase && nom_lie(i + 1));
      if (!ouvre) {
        ++i;
        continue;
      }
      std::size_t dernier = i;
      std::size_t j = i + 1;
      while (j < n && mots_[j].lie()) {
        if (mots_[j].nom) {
          dernier = j;
          j += 1;
        } else if (mots_[j].particule && nom_lie(j + 1)) {
          dernier = j + 1;
          j += 2;
        } else {
          break;
        }
      }
      enregistrer_suite(i, dernier);
      i = dernier + 1;
    }
  }

  // Un premier mot en début de phrase qu'on ne voit jamais capitalisé
  // ailleurs, devant un second qu'on voit capitalisé ailleurs (« Hier Martin
  // Durand »), est douteux : la suite compte aussi sans lui.
  void enregistrer_suite(std::size_t a, std::size_t b) {
    if (b > a && mots_[a].debut_de_phrase && !formes_.porte(mots_[a].forme, Formes::kCapitaleHorsDebut) &&
        formes_.porte(mots_[a + 1].forme, Formes::kCapitaleHorsDebut)) {
      compter(a, b, true);
      compter(a + 1, b, false);
      return;
    }
    compter(a, b, false);
  }

  void compter(std::size_t a, std::size_t b, bool douteuse) {
    surface_.clear();
    for (std::size_t k = a; k <= b; ++k) {
      if (k > a) surface_.push_back(' ');
      surface_.append(texte_.substr(mots_[k].debut, mots_[k].longueur));
    }
    auto it = decompte_.find(surface_);
    if (it == decompte_.end()) it = decompte_.emplace(surface_, Occurrences{}).first;
    Occurrences& occ = it->second;
    occ.nb_mots = b - a + 1;
    ++occ.total;
    if (douteuse) ++occ.tetes_douteuses;
    if (!mots_[a].debut_de_phrase) ++occ.hors_debut_de_phrase;
    if (occ.positions.size() < 3) occ.positions.emplace_back(mots_[a].debut, mots_[b].fin);
  }

  std::string_view texte_;
  Formes formes_;
  std::vector<MotUtile> mots_;
  Decompte decompte_;
  std::string surface_;
};

}  // namespace

std::vector<Mot> decouper_mots(std::string_view texte) {
  std::vector<Mot> mots;
  Decoupeur decoupeur(texte);
  Mot mot;
  while (decoupeur.suivant(mot)) mots.push_back(mot);
  return mots;
}

Decompte decompter(std::string_view texte) { return Moissonneur(texte).decompter(); }

Moisson moissonner(std::string_view texte) {
  Moissonneur moissonneur(texte);
  Decompte decompte = moissonneur.decompter();
  Moisson moisson;
  for (auto& [surface, occ] : decompte) {
    MentionCandidate candidat;
    for (const auto& [debut, fin] : occ.positions) candidat.contextes.push_back(contexte_autour(texte, debut, fin));
    candidat.occurrences = occ.total;
    candidat.tete_douteuse = occ.tetes_douteuses == occ.total;
    const bool ecartee = moissonneur.ecartee(surface, occ);
    candidat.surface = surface;
    (ecartee ? moisson.ecartees : moisson.retenues).push_back(std::move(candidat));
  }
  return moisson;
}

bool est_capitalise(std::string_view mot) {
  Capitale capitale;
  for (std::size_t pos = 0; pos < mot.size();) capitale.ajouter(lire(mot, pos));
  return capitale.resultat();
}

bool est_particule(std::string_view mot) {
  // Une minuscule n'a jamais moins de caractères que son mot : au-delà de
  // trois caractères (douze octets), pas de particule.
  if (mot.size() > 12) return false;
  return est_particule_minuscule(minuscule(mot));
}

std::string contexte_autour(std::string_view texte, std::size_t debut, std::size_t fin) {
  const auto suite = [&](std::size_t i) { return (static_cast<unsigned char>(texte[i]) & 0xC0) == 0x80; };
  fin = std::min(fin, texte.size());
  debut = std::min(debut, fin);
  std::size_t a = debut;
  for (int k = 0; k < 60 && a > 0; ++k) {
    --a;
    while (a > 0 && suite(a)) --a;
  }
  std::size_t b = fin;
  for (int k = 0; k < 60 && b < texte.size(); ++k) {
    ++b;
    while (b < texte.size() && suite(b)) ++b;
  }
  std::string extrait = "…";
  extrait.reserve(b - a + 6);
  for (std::size_t i = a; i < b; ++i) extrait.push_back(texte[i] == '\n' ? ' ' : texte[i]);
  extrait += "…";
  return extrait;
}

// ------------------------------------------------------------ Regroupement

namespace {

class Normaliseur {
 public:
  explicit Normaliseur(std::string& sortie) : sortie_(sortie) {}

  void ajouter(char32_t c) {
    switch (c) {
      case U'œ': case U'Œ':
        emettre(U'o');
        emettre(U'e');
        return;
      case U'æ': case U'Æ':
        emettre(U'a');
        emettre(U'e');
        return;
      default:
        break;
    }
    if (c < 0x80) {
      emettre((c >= 'A' && c <= 'Z') ? c + 32 : c);
      return;
    }
    for (char32_t m : unicode::minuscule_complete(c)) emettre(m);
  }

 private:
  void emettre(char32_t c) {
    if (unicode::est_espace_blanc(c)) {
      espace_ = !sortie_.empty();
      return;
    }
    if (espace_) {
      sortie_.push_back(' ');
      espace_ = false;
    }
    unicode::ajouter_utf8(sortie_, unicode::sans_accent_francais(c));
  }

  std::string& sortie_;
  bool espace_ = false;
};

// Forme normalisée d'un candidat ; ses mots sont des bornes dans
// `caracteres` (pas des vues, que le déplacement d'une chaîne courte
// invaliderait).
struct Forme {
  std::string utf8;
  std::u32string caracteres;
  std::vector<std::pair<std::size_t, std::size_t>> bornes;
  bool avant_dernier_particule = false;

  std::size_t nb_mots() const { return bornes.size(); }
  std::u32string_view mot(std::size_t p) const {
    return std::u32string_view(caracteres).substr(bornes[p].first, bornes[p].second - bornes[p].first);
  }
  std::u32string_view premier() const { return mot(0); }
  std::u32string_view dernier() const { return mot(bornes.size() - 1); }
};

Forme former(std::string_view surface) {
  Forme f;
  f.utf8 = normaliser(surface);
  f.caracteres = unicode::decoder_valide(f.utf8);
  std::size_t debut = 0;
  for (std::size_t i = 0; i <= f.caracteres.size(); ++i) {
    if (i == f.caracteres.size() || f.caracteres[i] == U' ') {
      f.bornes.emplace_back(debut, i);
      debut = i + 1;
    }
  }
  if (f.nb_mots() >= 2) f.avant_dernier_particule = est_particule(unicode::encoder(f.mot(f.nb_mots() - 2)));
  return f;
}

class Foret {
 public:
  explicit Foret(std::size_t n) : parents_(n) {
    for (std::size_t i = 0; i < n; ++i) parents_[i] = i;
  }
  std::size_t racine(std::size_t x) {
    while (parents_[x] != x) {
      parents_[x] = parents_[parents_[x]];
      x = parents_[x];
    }
    return x;
  }
  void unir(std::size_t i, std::size_t j) {
    const std::size_t ri = racine(i);
    const std::size_t rj = racine(j);
    if (ri != rj) parents_[ri] = rj;
  }
  void rattacher(std::size_t i, std::size_t r) { parents_[racine(i)] = r; }

 private:
  std::vector<std::size_t> parents_;
};

// Distance d'alignement optimal (insertion, suppression, substitution,
// transposition de deux voisins), sur trois lignes réutilisées.
class Distance {
 public:
  std::size_t operator()(std::u32string_view a, std::u32string_view b) {
    const std::size_t m = b.size();
    avant_.assign(m + 1, 0);
    precedente_.resize(m + 1);
    courante_.resize(m + 1);
    for (std::size_t y = 0; y <= m; ++y) precedente_[y] = y;
    for (std::size_t x = 1; x <= a.size(); ++x) {
      courante_[0] = x;
      for (std::size_t y = 1; y <= m; ++y) {
        std::size_t d = std::min(precedente_[y] + 1, courante_[y - 1] + 1);
        d = std::min(d, precedente_[y - 1] + (a[x - 1] == b[y - 1] ? 0 : 1));
        if (x >= 2 && y >= 2 && a[x - 1] == b[y - 2] && a[x - 2] == b[y - 1]) d = std::min(d, avant_[y - 2] + 1);
        courante_[y] = d;
      }
      std::swap(avant_, precedente_);
      std::swap(precedente_, courante_);
    }
    return precedente_[m];
  }

 private:
  std::vector<std::size_t> avant_, precedente_, courante_;
};

inline bool commence_par(std::u32string_view long_, std::u32string_view court) {
  return long_.size() >= court.size() && long_.substr(0, court.size()) == court;
}

// Même nombre de mots, un seul qui diffère, et lui à une faute de frappe près.
bool proches(const Forme& fi, const Forme& fj, Distance& distance) {
  if (fi.nb_mots() != fj.nb_mots()) return false;
  const std::size_t m = std::min(fi.caracteres.size(), fj.caracteres.size());
  if (m < 5) return false;
  const std::size_t tolerance = m < 12 ? 1 : 2;
  const std::size_t aucun = fi.nb_mots();
  std::size_t differe = aucun;
  for (std::size_t p = 0; p < fi.nb_mots(); ++p) {
    const std::u32string_view a = fi.mot(p);
    const std::u32string_view b = fj.mot(p);
    if (a == b) continue;
    if (differe != aucun) return false;
    const std::size_t ecart = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    if (ecart > tolerance || commence_par(a, b) || commence_par(b, a)) return false;
    differe = p;
  }
  if (differe == aucun) return false;
  return distance(fi.mot(differe), fj.mot(differe)) <= tolerance;
}

std::string note(const std::string& a, const std::string& b) {
  return "« " + a + " » ↔ « " + b + " » rapprochées par tolérance de faute — à relire";
}

}  // namespace

std::string normaliser(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  Normaliseur normaliseur(sortie);
  for (std::size_t pos = 0; pos < texte.size();) normaliseur.ajouter(lire(texte, pos));
  return sortie;
}

std::string normalisee_sans_guillemets(std::string_view texte) {
  const auto simple = [](char c) { return c == ' ' || c == '"' || c == '\''; };
  const auto francais = [](std::string_view s) { return s == "«" || s == "»"; };
  for (;;) {
    if (!texte.empty() && simple(texte.front())) {
      texte.remove_prefix(1);
    } else if (texte.size() >= 2 && francais(texte.substr(0, 2))) {
      texte.remove_prefix(2);
    } else if (!texte.empty() && simple(texte.back())) {
      texte.remove_suffix(1);
    } else if (texte.size() >= 2 && francais(texte.substr(texte.size() - 2))) {
      texte.remove_suffix(2);
    } else {
      break;
    }
  }
  return normaliser(texte);
}

std::vector<Cluster> regrouper(std::vector<MentionCandidate> candidats) {
  const std::size_t n = candidats.size();
  std::vector<Forme> formes;
  formes.reserve(n);
  for (const auto& c : candidats) formes.push_back(former(c.surface));

  Foret foret(n);
  std::vector<std::pair<std::size_t, std::size_t>> tolerees;
  Distance distance;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (formes[i].utf8 == formes[j].utf8) {
        foret.unir(i, j);
      } else if (proches(formes[i], formes[j], distance)) {
        foret.unir(i, j);
        tolerees.emplace_back(i, j);
      }
    }
  }

  // Un prénom ou un nom seul va à la seule identité de plusieurs mots qui le
  // porte en premier ou en dernier mot ; les identités sûres passent avant
  // celles à tête douteuse.
  for (std::size_t i = 0; i < n; ++i) {
    const Forme& seul = formes[i];
    if (seul.nb_mots() != 1 || seul.caracteres.size() < 4) continue;
    const std::size_t ri = foret.racine(i);
    struct Racines {
      std::size_t premiere = 0;
      std::size_t nombre = 0;
      void ajouter(std::size_t r) {
        if (nombre == 0) {
          premiere = r;
          nombre = 1;
        } else if (r != premiere) {
          nombre = 2;
        }
      }
    } sures, douteuses;
    for (std::size_t k = 0; k < n; ++k) {
      const Forme& f = formes[k];
      if (k == i || f.nb_mots() < 2) continue;
      const std::u32string_view mot = seul.caracteres;
      const bool porte =
          f.premier() == mot || (f.dernier() == mot && (f.nb_mots() == 2 || !f.avant_dernier_particule));
      if (!porte) continue;
      const std::size_t r = foret.racine(k);
      if (r == ri) continue;
      (candidats[k].tete_douteuse ? douteuses : sures).ajouter(r);
    }
    if (sures.nombre > 0) {
      if (sures.nombre == 1) foret.rattacher(i, sures.premiere);
    } else if (douteuses.nombre == 1) {
      foret.rattacher(i, douteuses.premiere);
    }
  }

  // Groupes dans l'ordre de leur racine, membres dans l'ordre des indices.
  std::vector<std::vector<std::size_t>> membres(n);
  for (std::size_t i = 0; i < n; ++i) membres[foret.racine(i)].push_back(i);
  std::vector<std::size_t> groupe_de_racine(n, 0);
  std::vector<Cluster> clusters;
  for (std::size_t r = 0; r < n; ++r) {
    if (membres[r].empty()) continue;
    groupe_de_racine[r] = clusters.size();
    clusters.emplace_back();
  }
  for (const auto& [i, j] : tolerees) {
    clusters[groupe_de_racine[foret.racine(i)]].rapprochements.push_back(note(candidats[i].surface, candidats[j].surface));
  }
  for (std::size_t r = 0; r < n; ++r) {
    auto& liste = membres[r];
    if (liste.empty()) continue;
    std::stable_sort(liste.begin(), liste.end(), [&](std::size_t x, std::size_t y) {
      return candidats[x].occurrences > candidats[y].occurrences;
    });
    Cluster& cluster = clusters[groupe_de_racine[r]];
    for (std::size_t k : liste) {
      MentionCandidate& c = candidats[k];
      cluster.occurrences += c.occurrences;
      for (auto& extrait : c.contextes) {
        if (cluster.extraits.size() == 3) break;
        cluster.extraits.push_back(std::move(extrait));
      }
      cluster.variantes.push_back(std::move(c.surface));
    }
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const Cluster& a, const Cluster& b) { return a.occurrences > b.occurrences; });
  return clusters;
}

}  // namespace application::inventaire

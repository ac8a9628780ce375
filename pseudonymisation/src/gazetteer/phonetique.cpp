#include "gazetteer/phonetique.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace pseudonymisation::gazetteer {

namespace {

// Lettres présentes dans la chaîne, à un sur-ensemble près (deux caractères
// peuvent partager un bit) : une règle dont une lettre manque est sautée
// sans parcours.
using Presence = std::uint64_t;

constexpr Presence bit(char c) { return Presence{1} << (static_cast<unsigned char>(c) & 63u); }

constexpr Presence bits(std::string_view s) {
  Presence p = 0;
  for (char c : s) p |= bit(c);
  return p;
}

struct Regle {
  std::string_view motif;
  std::string_view remplacement;
  Presence requis = bits(motif);
  Presence apport = bits(remplacement);
};

// Les remplacements ne sont jamais plus longs que leur motif : chaque
// réécriture se fait sur place, de gauche à droite, sans relire ce qu'elle
// vient d'écrire.
constexpr std::array<Regle, 11> kPremieresReecritures = {{
    {"qu", "k"}, {"gue", "Ge"}, {"gui", "Gi"}, {"guy", "Gi"}, {"ck", "k"}, {"ce", "se"},
    {"ci", "si"}, {"cy", "si"}, {"ge", "je"}, {"gi", "ji"}, {"gy", "ji"},
}};

constexpr std::array<Regle, 14> kSecondesReecritures = {{
    {"sch", "S"}, {"eau", "o"}, {"pt", "t"}, {"ph", "f"}, {"th", "t"}, {"sh", "S"}, {"ch", "S"},
    {"gn", "n"}, {"au", "o"}, {"oi", "wa"}, {"ou", "u"}, {"ai", "e"}, {"ei", "e"}, {"eu", "e"},
}};

constexpr std::array<Regle, 12> kNasales = {{
    {"ain", "1"}, {"ein", "1"}, {"ean", "2"}, {"in", "1"}, {"un", "1"}, {"im", "1"},
    {"an", "2"}, {"am", "2"}, {"en", "2"}, {"em", "2"}, {"on", "3"}, {"om", "3"},
}};

// Motifs de deux ou trois lettres : une comparaison à la main évite un
// appel à memcmp par position.
inline bool motif_en(const std::string& s, std::size_t pos, std::string_view motif) {
  if (pos + motif.size() > s.size()) return false;
  for (std::size_t i = 0; i < motif.size(); ++i) {
    if (s[pos + i] != motif[i]) return false;
  }
  return true;
}

void reecrire(std::string& s, const Regle& regle, Presence& presence) {
  const std::string_view motif = regle.motif;
  if ((presence & regle.requis) != regle.requis) return;
  presence |= regle.apport;
  // Rien ne change avant la première occurrence du motif.
  std::size_t lecture = 0;
  while (lecture < s.size() && !(s[lecture] == motif[0] && motif_en(s, lecture, motif))) ++lecture;
  if (lecture == s.size()) return;
  std::size_t ecriture = lecture;
  while (lecture < s.size()) {
    if (s[lecture] == motif[0] && motif_en(s, lecture, motif)) {
      for (char r : regle.remplacement) s[ecriture++] = r;
      lecture += motif.size();
    } else {
      s[ecriture++] = s[lecture++];
    }
  }
  s.resize(ecriture);
}

// Une nasale n'en est une que si rien ne la prolonge en voyelle ou en
// consonne nasale ; « y » ne bloque pas.
bool bloque_la_nasale(char c) {
  switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'm': case 'n':
      return true;
    default:
      return false;
  }
}

void marquer_nasales(std::string& s) {
  // Toute nasale porte son « n » ou son « m » au plus deux lettres après
  // son début.
  const std::size_t premiere = s.find_first_of("nm");
  if (premiere == std::string::npos) return;
  std::size_t lecture = premiere >= 2 ? premiere - 2 : 0;
  std::size_t ecriture = lecture;
  const std::size_t n = s.size();
  while (lecture < n) {
    bool remplace = false;
    const char tete = s[lecture];
    const bool voyelle = tete == 'a' || tete == 'e' || tete == 'i' || tete == 'o' || tete == 'u';
    // Toute nasale a en deuxième lettre « n », « m », ou le « i » ou le « a »
    // d'un « ain », « ein », « ean ».
    const char suivante = lecture + 1 < n ? s[lecture + 1] : '\0';
    const bool possible = voyelle && (suivante == 'n' || suivante == 'm' || suivante == 'i' || suivante == 'a');
    for (std::size_t r = 0; possible && r < kNasales.size(); ++r) {
      const Regle& nasale = kNasales[r];
      const std::size_t fin = lecture + nasale.motif.size();
      if (!motif_en(s, lecture, nasale.motif)) continue;
      if (fin < n && bloque_la_nasale(s[fin])) continue;
      s[ecriture++] = nasale.remplacement[0];
      lecture = fin;
      remplace = true;
      break;
    }
    if (!remplace) s[ecriture++] = s[lecture++];
  }
  s.resize(ecriture);
}

bool finale_muette(char c) {
  switch (c) {
    case 'd': case 'e': case 's': case 't': case 'x': case 'z':
      return true;
    default:
      return false;
  }
}

bool est_lettre_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void correspondre(std::string& sortie, char c) {
  switch (c) {
    case 'G': sortie.push_back('g'); break;
    case 'h': break;
    case 'c': sortie.push_back('k'); break;
    case 'w': sortie.push_back('v'); break;
    case 'x': sortie.append("ks"); break;
    case 'y': sortie.push_back('i'); break;
    case 'z': sortie.push_back('s'); break;
    default: sortie.push_back(c);
  }
}

// Les étapes de la clé par morceaux : étages 0 à 10 pour les premières
// réécritures, 11 pour les nasales, 12 à 25 pour les secondes, puis la
// correspondance lettre à lettre. Chaque étage passe sur son tampon suivi
// du morceau qui arrive et garde en tampon une fin qui peut encore être le
// début d'un motif : ce qu'il rend est ce que la réécriture du texte entier
// aurait écrit à cet endroit.
using Etage = CodeCroissant::Etage;
constexpr std::size_t kEtageNasales = kPremieresReecritures.size();
static_assert(kEtageNasales + 1 + kSecondesReecritures.size() == CodeCroissant::kEtages);

constexpr const Regle& regle_d_etage(std::size_t k) {
  return k < kEtageNasales ? kPremieresReecritures[k] : kSecondesReecritures[k - kEtageNasales - 1];
}

void garder(Etage& e, const char* reste, std::size_t n) {
  e.taille = static_cast<std::uint8_t>(n);
  for (std::size_t i = 0; i < n; ++i) e.tampon[i] = reste[i];
}

// Un morceau qui passe d'étage en étage : chacun rend au plus ce qu'il
// reçoit, tampon compris (au plus trois caractères par étage).
constexpr std::size_t kMorceauMax = 64;
constexpr std::size_t kPlaceMorceau = kMorceauMax + 4 * CodeCroissant::kEtages;

// Une réécriture sur a[0..n) (tampon compris), écrite dans b ; `fin` : le
// texte s'arrête là.
std::size_t reecrire_morceau(const Regle& regle, Etage& e, const char* a, std::size_t n, char* b, bool fin) {
  const std::string_view motif = regle.motif;
  std::size_t m = 0;
  e.taille = 0;
  std::size_t p = 0;
  while (p < n) {
    if (a[p] != motif[0]) {
      b[m++] = a[p++];
      continue;
    }
    if (p + motif.size() <= n) {
      bool egal = true;
      for (std::size_t i = 1; i < motif.size(); ++i) egal = egal && a[p + i] == motif[i];
      if (egal) {
        for (char r : regle.remplacement) b[m++] = r;
        p += motif.size();
      } else {
        b[m++] = a[p++];
      }
      continue;
    }
    // Trop court pour le motif : un début du motif attend la suite.
    if (!fin && std::string_view(a + p, n - p) == motif.substr(0, n - p)) {
      garder(e, a + p, n - p);
      return m;
    }
    b[m++] = a[p++];
  }
  return m;
}

// Les nasales sur a[0..n) : au plus un motif peut s'appliquer à une
// position, désigné par ses deux premières lettres ; il faut connaître la
// lettre qui le suit, ou savoir que le texte s'arrête.
std::size_t nasales_morceau(Etage& e, const char* a, std::size_t n, char* b, bool fin) {
  std::size_t m = 0;
  e.taille = 0;
  std::size_t p = 0;
  while (p < n) {
    const char tete = a[p];
    if (tete != 'a' && tete != 'e' && tete != 'i' && tete != 'o' && tete != 'u') {
      b[m++] = a[p++];
      continue;
    }
    if (p + 1 >= n) {
      if (!fin) {
        garder(e, a + p, n - p);
        return m;
      }
      b[m++] = a[p++];
      continue;
    }
    const char deuxieme = a[p + 1];
    const bool n_ou_m = deuxieme == 'n' || deuxieme == 'm';
    std::size_t longueur = 2;
    char chiffre = 0;
    switch (tete) {
      case 'a':
        if (deuxieme == 'i') {
          longueur = 3;
          chiffre = '1';  // « ain »
        } else if (n_ou_m) {
          chiffre = '2';
        }
        break;
      case 'e':
        if (deuxieme == 'i' || deuxieme == 'a') {
          longueur = 3;
          chiffre = deuxieme == 'i' ? '1' : '2';  // « ein », « ean »
        } else if (n_ou_m) {
          chiffre = '2';
        }
        break;
      case 'i': chiffre = n_ou_m ? '1' : 0; break;
      case 'u': chiffre = deuxieme == 'n' ? '1' : 0; break;
      default: chiffre = n_ou_m ? '3' : 0; break;  // « o »
    }
    if (chiffre != 0 && longueur == 3) {
      if (p + 2 >= n) {
        if (!fin) {
          garder(e, a + p, n - p);
          return m;
        }
        chiffre = 0;  // le motif ne tient pas avant la fin
      } else if (a[p + 2] != 'n') {
        chiffre = 0;
      }
    }
    if (chiffre == 0) {
      b[m++] = a[p++];
      continue;
    }
    if (p + longueur == n) {
      if (!fin) {
        garder(e, a + p, n - p);
        return m;
      }
    } else if (bloque_la_nasale(a[p + longueur])) {
      b[m++] = a[p++];
      continue;
    }
    b[m++] = chiffre;
    p += longueur;
  }
  return m;
}

// Passe le morceau a[0..n) (au plus kMorceauMax caractères) dans chaque
// étage, puis la correspondance lettre à lettre au bout de `sortie`. Un
// étage vide dont le motif ne commence par aucun caractère du morceau le
// laisse tel quel.
void passer(std::array<Etage, CodeCroissant::kEtages>& etages, const char* morceau, std::size_t n,
            std::string& sortie, bool fin) {
  char x[kPlaceMorceau];
  char y[kPlaceMorceau];
  char* a = x;
  char* b = y;
  for (std::size_t i = 0; i < n; ++i) a[i] = morceau[i];
  Presence presence = bits(std::string_view(a, n));
  for (std::size_t k = 0; k < CodeCroissant::kEtages; ++k) {
    Etage& e = etages[k];
    if (e.taille > 0) {
      for (std::size_t i = n; i-- > 0;) a[i + e.taille] = a[i];
      for (std::size_t i = 0; i < e.taille; ++i) {
        a[i] = e.tampon[i];
        presence |= bit(e.tampon[i]);
      }
      n += e.taille;
    } else if (n == 0) {
      continue;
    }
    if (k == kEtageNasales) {
      n = nasales_morceau(e, a, n, b, fin);
      presence |= bits("123");
    } else {
      const Regle& regle = regle_d_etage(k);
      // Sans toutes les lettres du motif, aucune occurrence ; reste une fin
      // de morceau qui pourrait le commencer.
      if ((presence & regle.requis) != regle.requis) {
        const std::string_view motif = regle.motif;
        const bool fin_possible =
            !fin && (a[n - 1] == motif[0] || (motif.size() == 3 && n >= 2 && a[n - 2] == motif[0] && a[n - 1] == motif[1]));
        if (!fin_possible) {
          e.taille = 0;  // rien de retenu, rien à faire
          continue;
        }
      }
      n = reecrire_morceau(regle, e, a, n, b, fin);
      presence |= regle.apport;
    }
    std::swap(a, b);
  }
  for (std::size_t i = 0; i < n; ++i) correspondre(sortie, a[i]);
}

// Étapes finales, sur la sortie de la correspondance lettre à lettre.
void terminer(std::string& s) {
  if (s.size() >= 2 && s.ends_with("er")) s.pop_back();
  while (!s.empty() && finale_muette(s.back())) s.pop_back();
  // Rien ne change avant le premier caractère qui répète le précédent : la
  // clé de chaque fenêtre passe ici, et la plupart n'en ont aucun.
  std::size_t lecture = 1;
  while (lecture < s.size() && s[lecture] != s[lecture - 1]) ++lecture;
  if (lecture >= s.size()) return;
  std::size_t ecriture = lecture;
  for (; lecture < s.size(); ++lecture) {
    if (s[ecriture - 1] != s[lecture]) s[ecriture++] = s[lecture];
  }
  s.resize(ecriture);
}

// Les lettres d'un texte passées dans les étages, par morceaux (passer par
// parties ne change rien) ; « œ » et « æ » comptent pour « e », et
// `en_attente` garde d'un appel à l'autre le premier octet de l'un d'eux.
// `garder` reçoit chaque lettre et chiffre ASCII. Rend vrai si une lettre
// est passée.
template <typename Garder>
bool passer_lettres(std::array<Etage, CodeCroissant::kEtages>& etages, std::string_view texte, char& en_attente,
                    std::string& sortie, Garder&& garder) {
  char morceau[kMorceauMax];
  std::size_t n = 0;
  bool lettre = false;
  for (const char o : texte) {
    if (n == kMorceauMax) {
      passer(etages, morceau, n, sortie, false);
      n = 0;
    }
    if (en_attente != 0) {
      const char premier = en_attente;
      en_attente = 0;
      if ((premier == '\xC5' && o == '\x93') || (premier == '\xC3' && o == '\xA6')) {
        lettre = true;
        morceau[n++] = 'e';
        continue;
      }
    }
    if (est_lettre_ascii(o)) {
      lettre = true;
      garder(o);
      morceau[n++] = o;
    } else if (o >= '0' && o <= '9') {
      garder(o);
    } else if (o == '\xC5' || o == '\xC3') {
      en_attente = o;
    }
  }
  if (n > 0) passer(etages, morceau, n, sortie, false);
  return lettre;
}

}  // namespace

void CodeCroissant::ajouter(std::string_view texte) {
  if (passer_lettres(etages_, texte, en_attente_, sortie_, [&](char o) { lettres_chiffres_.push_back(o); })) {
    lettre_vue_ = true;
  }
}

void CodeCroissant::recommencer() {
  etages_ = {};
  sortie_.clear();
  lettres_chiffres_.clear();
  lettre_vue_ = false;
  en_attente_ = 0;
}

void CodeCroissant::code_dans(std::string& sortie) const {
  sortie.clear();
  if (!lettre_vue_) return;
  sortie.append(sortie_);
  // Ce que les étages retiennent, rendu comme à la fin du texte.
  std::array<Etage, kEtages> etages = etages_;
  passer(etages, nullptr, 0, sortie, true);
  terminer(sortie);
  if (sortie.empty()) sortie.assign(lettres_chiffres_);
}

namespace {
// Au-delà, ce qu'un morceau fait à un état n'est plus gardé : la mémoire
// d'une longue recherche ne grandit pas sans fin.
constexpr std::size_t kTransitionsMax = 1u << 17;
constexpr std::size_t kEtatsMax = 1u << 14;
}  // namespace

CodesParMorceaux::CodesParMorceaux() {
  etats_.emplace_back();
  fins_.emplace_back();
  fin_faite_.push_back(false);
  contenu_.clear();
  par_contenu_.emplace(contenu_, 0);
}

std::uint32_t CodesParMorceaux::etat_de(const Etages& e) {
  // Seul compte ce que chaque étage retient.
  contenu_.clear();
  for (std::size_t k = 0; k < e.size(); ++k) {
    if (e[k].taille == 0) continue;
    contenu_.push_back(static_cast<char>(k));
    contenu_.push_back(static_cast<char>(e[k].taille));
    contenu_.append(e[k].tampon.data(), e[k].taille);
  }
  if (const auto it = par_contenu_.find(contenu_); it != par_contenu_.end()) return it->second;
  if (etats_.size() >= kEtatsMax) return kHorsMemoire;
  const auto id = static_cast<std::uint32_t>(etats_.size());
  etats_.push_back(e);
  fins_.emplace_back();
  fin_faite_.push_back(false);
  par_contenu_.emplace(contenu_, id);
  return id;
}

void CodesParMorceaux::ajouter(Texte& t, std::uint32_t id, std::string_view morceau) {
  if (morceau.empty()) return;
  const std::uint64_t cle = (static_cast<std::uint64_t>(t.etat) << 32) | id;
  if (t.etat != kHorsMemoire) {
    if (const auto it = transitions_.find(cle); it != transitions_.end()) {
      const Transition& tr = it->second;
      t.etat = tr.etat;
      t.lettre = t.lettre || tr.lettre;
      t.sortie.append(sorties_, tr.debut, tr.longueur);
      return;
    }
  }
  // Le morceau passe dans les étages comme dans CodeCroissant::ajouter.
  Etages e = t.etat == kHorsMemoire ? t.etages : etats_[t.etat];
  const std::size_t avant = t.sortie.size();
  char en_attente = 0;
  const bool lettre = passer_lettres(e, morceau, en_attente, t.sortie, [](char) {});
  t.lettre = t.lettre || lettre;
  const std::uint32_t suivant = etat_de(e);
  if (suivant == kHorsMemoire) t.etages = e;
  if (t.etat != kHorsMemoire && suivant != kHorsMemoire && transitions_.size() < kTransitionsMax) {
    const auto debut = static_cast<std::uint32_t>(sorties_.size());
    sorties_.append(t.sortie, avant, std::string::npos);
    transitions_.emplace(cle, Transition{suivant, debut, static_cast<std::uint32_t>(t.sortie.size() - avant), lettre});
  }
  t.etat = suivant;
}

void CodesParMorceaux::code_dans(const Texte& t, std::string_view entier, std::string& code) {
  code.clear();
  if (!t.lettre) return;
  code.append(t.sortie);
  if (t.etat == kHorsMemoire) {
    Etages e = t.etages;
    passer(e, nullptr, 0, code, true);
  } else {
    if (!fin_faite_[t.etat]) {
      Etages e = etats_[t.etat];
      passer(e, nullptr, 0, fins_[t.etat], true);
      fin_faite_[t.etat] = true;
    }
    code.append(fins_[t.etat]);
  }
  terminer(code);
  if (!code.empty()) return;
  for (char o : entier) {
    if (est_lettre_ascii(o) || (o >= '0' && o <= '9')) code.push_back(o);
  }
}

void CodesParMorceaux::debut_stable_dans(const Texte& t, std::string& sortie) {
  // Ce qui a passé tous les étages ne bouge plus ; seules les étapes finales
  // peuvent encore rogner une fin de « d », « e », « s », « t », « x », « z »
  // et un « r », ou fondre un dernier caractère avec ceux qui suivent. Un
  // début non vide exclut aussi le repli.
  const std::string& s = t.sortie;
  std::size_t n = s.size();
  while (n > 0 && (finale_muette(s[n - 1]) || s[n - 1] == 'r')) --n;
  sortie.resize(n);
  std::size_t m = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (m == 0 || sortie[m - 1] != s[i]) sortie[m++] = s[i];
  }
  sortie.resize(m);
}

std::string code_phonetique(std::string_view texte) {
  std::string s;
  s.reserve(texte.size());
  for (std::size_t i = 0; i < texte.size(); ++i) {
    const char o = texte[i];
    if (est_lettre_ascii(o)) {
      s.push_back(o);
    } else if (i + 1 < texte.size() &&
               ((o == '\xC5' && texte[i + 1] == '\x93') || (o == '\xC3' && texte[i + 1] == '\xA6'))) {
      s.push_back('e');  // « œ » et « æ » comptent pour « e »
      ++i;
    }
  }
  if (s.empty()) return s;

  Presence presence = bits(s);
  for (const Regle& r : kPremieresReecritures) reecrire(s, r, presence);
  marquer_nasales(s);
  presence |= bits("123");
  for (const Regle& r : kSecondesReecritures) reecrire(s, r, presence);

  // Correspondances lettre à lettre, sur place, de droite à gauche : un
  // « x » qui devient « ks » ne rattrape jamais la lecture.
  const std::size_t lu = s.size();
  s.resize(lu + static_cast<std::size_t>(std::count(s.begin(), s.begin() + static_cast<long>(lu), 'x')));
  std::size_t debut = s.size();
  for (std::size_t i = lu; i-- > 0;) {
    switch (const char c = s[i]) {
      case 'G': s[--debut] = 'g'; break;
      case 'h': break;
      case 'c': s[--debut] = 'k'; break;
      case 'w': s[--debut] = 'v'; break;
      case 'x': s[--debut] = 's'; s[--debut] = 'k'; break;
      case 'y': s[--debut] = 'i'; break;
      case 'z': s[--debut] = 's'; break;
      default: s[--debut] = c;
    }
  }
  s.erase(0, debut);

  terminer(s);
  if (!s.empty()) return s;

  // Repli : tout a été rogné ; on garde les lettres et chiffres ASCII de
  // l'entrée, tels quels.
  for (char o : texte) {
    if (est_lettre_ascii(o) || (o >= '0' && o <= '9')) s.push_back(o);
  }
  return s;
}

}  // namespace pseudonymisation::gazetteer

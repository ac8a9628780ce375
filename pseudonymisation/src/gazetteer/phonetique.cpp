#include "gazetteer/phonetique.hpp"

#include <algorithm>
#include <array>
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

}  // namespace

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

  if (s.size() >= 2 && s.ends_with("er")) s.pop_back();
  while (!s.empty() && finale_muette(s.back())) s.pop_back();

  std::size_t ecriture = 0;
  for (std::size_t lecture = 0; lecture < s.size(); ++lecture) {
    if (ecriture == 0 || s[ecriture - 1] != s[lecture]) s[ecriture++] = s[lecture];
  }
  s.resize(ecriture);
  if (!s.empty()) return s;

  // Repli : tout a été rogné ; on garde les lettres et chiffres ASCII de
  // l'entrée, tels quels.
  for (char o : texte) {
    if (est_lettre_ascii(o) || (o >= '0' && o <= '9')) s.push_back(o);
  }
  return s;
}

}  // namespace pseudonymisation::gazetteer

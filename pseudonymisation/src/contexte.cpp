#include "contexte.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "unicode.hpp"

namespace pseudonymisation::contexte {

namespace {

constexpr std::size_t kPortee = 400;

// Les mots dont le point abrège et ne finit pas la phrase : civilités,
// titres, initiales d'un prénom composé, quelques abréviations courantes.
constexpr std::array<std::u32string_view, 36> kAbreviations = {
    U"M",   U"MM",  U"Mme", U"Mmes", U"Mlle", U"Mlles", U"Me",  U"Mes",  U"Mgr", U"Dr",  U"Drs",  U"Pr",
    U"Prs", U"St",  U"Ste", U"Sts",  U"Stes", U"Vve",   U"Cie", U"Ets",  U"No",  U"no",  U"Ph",   U"Ch",
    U"Th",  U"Chr", U"cf",  U"art",  U"Art",  U"réf",   U"Réf", U"tél",  U"Tél", U"av",  U"bd",   U"env",
};

bool est_terminateur(std::u32string_view texte, std::size_t k) {
  const char32_t c = texte[k];
  if (c == U'.') return !point_d_abreviation(texte, k);
  return c == U'\n' || c == U'\r' || c == U'!' || c == U'?';
}

}  // namespace

// Une majuscule seule (« J. », « J.-B. ») est une initiale.
bool point_d_abreviation(std::u32string_view texte, std::size_t point) {
  std::size_t debut = point;
  while (debut > 0 && unicode::est_lettre(texte[debut - 1])) --debut;
  const std::u32string_view mot = texte.substr(debut, point - debut);
  if (mot.empty()) return false;
  if (mot.size() == 1) return unicode::est_majuscule(mot.front());
  return std::ranges::find(kAbreviations, mot) != kAbreviations.end();
}

std::string phrase_autour(std::u32string_view texte, std::size_t debut, std::size_t fin) {
  const std::size_t n = texte.size();
  const std::size_t fin_bornee = std::min(fin, n);
  const std::size_t debut_borne = std::min(debut, fin_bornee);

  // Vers l'arrière : seul le caractère qui précède le passage peut le couper
  // (le point d'une abréviation dans le passage ne compte pas, ni celui
  // d'une civilité ou d'une initiale qui le précède : « M. Petit »).
  const std::size_t limite_arriere = debut_borne > kPortee ? debut_borne - kPortee : 0;
  std::size_t depart = debut_borne;
  while (depart > limite_arriere && !est_terminateur(texte, depart - 1)) --depart;

  std::size_t arrivee = n;
  if (fin < n) {
    const std::size_t limite_avant = std::min(n, fin_bornee + kPortee);
    arrivee = limite_avant;
    for (std::size_t k = fin_bornee; k < limite_avant; ++k) {
      if (est_terminateur(texte, k)) {
        arrivee = k + 1;  // le terminateur fait partie de la phrase
        break;
      }
    }
  }

  return unicode::encoder(unicode::rogner(texte.substr(depart, arrivee - depart)));
}

}  // namespace pseudonymisation::contexte

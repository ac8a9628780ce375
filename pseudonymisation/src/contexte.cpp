#include "contexte.hpp"

#include <algorithm>

#include "unicode.hpp"

namespace pseudonymisation::contexte {

namespace {

constexpr std::size_t kPortee = 400;

constexpr bool est_terminateur(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'!' || c == U'.' || c == U'?';
}

}  // namespace

std::string phrase_autour(std::u32string_view texte, std::size_t debut, std::size_t fin) {
  const std::size_t n = texte.size();
  const std::size_t fin_bornee = std::min(fin, n);
  const std::size_t debut_borne = std::min(debut, fin_bornee);

  // Vers l'arrière : seul le caractère qui précède le passage peut le couper
  // (le point d'une abréviation dans le passage ne compte pas).
  const std::size_t limite_arriere = debut_borne > kPortee ? debut_borne - kPortee : 0;
  std::size_t depart = debut_borne;
  while (depart > limite_arriere && !est_terminateur(texte[depart - 1])) --depart;

  std::size_t arrivee = n;
  if (fin < n) {
    const std::size_t limite_avant = std::min(n, fin_bornee + kPortee);
    arrivee = limite_avant;
    for (std::size_t k = fin_bornee; k < limite_avant; ++k) {
      if (est_terminateur(texte[k])) {
        arrivee = k + 1;  // le terminateur fait partie de la phrase
        break;
      }
    }
  }

  return unicode::encoder(unicode::rogner(texte.substr(depart, arrivee - depart)));
}

}  // namespace pseudonymisation::contexte

#include "scan/repli.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "unicode.hpp"

namespace pseudonymisation::scan::detail {

namespace {

// Décomposition canonique, marques combinantes retirées, minuscule complète
// de ce qui reste, puis seuls les alphanumériques. Caractère par caractère,
// c'est le repli du texte entier : le réordonnancement canonique ne déplace
// que des marques combinantes, retirées ensuite.
void replier_dans(std::string& sortie, char32_t c) {
  const char32_t seul[1] = {c};
  for (char32_t d : unicode::nfd(std::u32string_view(seul, 1))) {
    if (unicode::est_marque_combinante(d)) continue;
    for (char32_t x : unicode::minuscule_complete(d)) {
      if (unicode::est_alphanumerique(x)) unicode::ajouter_utf8(sortie, x);
    }
  }
}

// Les écritures latines, grecques et cyrilliques et la ponctuation courante
// sont calculées une fois ; au-delà, à chaque rencontre.
constexpr char32_t kFinTable = 0x2500;

// Table figée au premier appel ; elle ne dépend que des données Unicode
// liées.
const std::vector<std::string>& table_replis() {
  static const std::vector<std::string> table = [] {
    std::vector<std::string> t(kFinTable);
    for (char32_t c = 0; c < kFinTable; ++c) replier_dans(t[c], c);
    return t;
  }();
  return table;
}

}  // namespace

std::string_view repli_du_caractere(char32_t c) {
  if (c < kFinTable) return table_replis()[c];
  thread_local std::string tampon;
  tampon.clear();
  replier_dans(tampon, c);
  return tampon;
}

}  // namespace pseudonymisation::scan::detail

/*
 * Both measures take the same route: two pure ASCII inputs go to the templates as bytes, and
 * otherwise both inputs are decoded to UTF-32 first. One position is thus one character either
 * way, and the choice changes the cost, not the result. The edit distance keeps two rows of its
 * table, while Jaro-Winkler marks matching characters and then compares their order. Nothing is
 * kept between calls.
 */
#include "gazetteer/similarite.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "unicode.hpp"

namespace pseudonymisation::gazetteer {

namespace {

bool est_ascii(std::string_view s) {
  for (char o : s) {
    if (static_cast<unsigned char>(o) >= 0x80) return false;
  }
  return true;
}

template <typename Car>
std::size_t distance_edition(std::basic_string_view<Car> a, std::basic_string_view<Car> b) {
  // Rows run along b, so memory grows with b alone and a only adds passes.
  const std::size_t n = b.size();
  std::vector<std::size_t> precedente(n + 1);
  std::vector<std::size_t> courante(n + 1);
  // Turning an empty prefix of a into j characters of b takes j insertions.
  for (std::size_t j = 0; j <= n; ++j) precedente[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    courante[0] = i + 1;
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t substitution = precedente[j - 1] + (a[i] == b[j - 1] ? 0 : 1);
      // The three candidates are replace or keep, delete a[i], and insert b[j - 1].
      courante[j] = std::min({substitution, precedente[j] + 1, courante[j - 1] + 1});
    }
    std::swap(precedente, courante);
  }
  // The last swap left the final row in precedente; with an empty a this is still the initial row,
  // hence b.size().
  return precedente[n];
}

template <typename Car, typename Marques>
double jaro_winkler_marques(std::basic_string_view<Car> a, std::basic_string_view<Car> b, Marques& apparie_a,
                            Marques& apparie_b) {
  const std::size_t plus_long = std::max(a.size(), b.size());
  // Two strings of 6 give a reach of 6 / 2 - 1 = 2 positions. The test keeps a longest length of 1
  // from wrapping below zero.
  const std::size_t fenetre = plus_long / 2 >= 1 ? plus_long / 2 - 1 : 0;
  std::size_t m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t debut = i >= fenetre ? i - fenetre : 0;
    // If a runs far past the end of b, debut reaches or exceeds fin and the inner loop does not
    // run.
    const std::size_t fin = std::min(i + fenetre + 1, b.size());
    for (std::size_t j = debut; j < fin; ++j) {
      // The first free match is taken and never reconsidered, so swapping a and b may change the
      // score.
      if (apparie_b[j] || b[j] != a[i]) continue;
      apparie_a[i] = true;
      apparie_b[j] = true;
      ++m;
      break;
    }
  }
  if (m == 0) return 0.0;

  // t compte les positions où les deux suites appariées diffèrent ; sa
  // moitié est prise en double, sans troncature quand t est impair.
  std::size_t t = 0;
  std::size_t k = 0;
  // Both sides carry exactly m marks, so k meets a mark for each marked a[i] before b ends.
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!apparie_a[i]) continue;
    while (!apparie_b[k]) ++k;
    if (a[i] != b[k]) ++t;
    ++k;
  }

  const double md = static_cast<double>(m);
  // « martha » and « marhta »: m = 6, t = 2, so (1 + 1 + 5/6) / 3 = 0.944. The shared prefix of 3
  // then lifts it to 0.944 + 0.056 * 0.3 = 0.961.
  const double jaro = (md / static_cast<double>(a.size()) + md / static_cast<double>(b.size()) +
                       (md - static_cast<double>(t) / 2.0) / md) /
                      3.0;
  if (jaro <= 0.7) return jaro;

  // At most four prefix characters count, so the bonus factor stays at or below 0.4 and the score
  // cannot pass 1.
  const std::size_t borne = std::min<std::size_t>({4, a.size(), b.size()});
  std::size_t prefixe = 0;
  while (prefixe < borne && a[prefixe] == b[prefixe]) ++prefixe;
  const double bonus = static_cast<double>(prefixe) * 0.1;
  return jaro + (1.0 - jaro) * bonus;
}

template <typename Car>
double similarite_jaro_winkler(std::basic_string_view<Car> a, std::basic_string_view<Car> b) {
  // Tested before equality: two empty strings score 0, not 1.
  if (a.empty() || b.empty()) return 0.0;
  if (a == b) return 1.0;
  // Marques sur la pile pour les chaînes courtes, les plus fréquentes.
  constexpr std::size_t kPile = 128;
  if (a.size() <= kPile && b.size() <= kPile) {
    std::array<bool, kPile> marques_a{};
    std::array<bool, kPile> marques_b{};
    return jaro_winkler_marques(a, b, marques_a, marques_b);
  }
  std::vector<bool> marques_a(a.size(), false);
  std::vector<bool> marques_b(b.size(), false);
  return jaro_winkler_marques(a, b, marques_a, marques_b);
}

}  // namespace

std::size_t levenshtein(std::string_view a, std::string_view b) {
  if (est_ascii(a) && est_ascii(b)) return distance_edition(a, b);
  const std::u32string ca = unicode::decoder_valide(a);
  const std::u32string cb = unicode::decoder_valide(b);
  return distance_edition(std::u32string_view(ca), std::u32string_view(cb));
}

double jaro_winkler(std::string_view a, std::string_view b) {
  if (est_ascii(a) && est_ascii(b)) return similarite_jaro_winkler(a, b);
  const std::u32string ca = unicode::decoder_valide(a);
  const std::u32string cb = unicode::decoder_valide(b);
  return similarite_jaro_winkler(std::u32string_view(ca), std::u32string_view(cb));
}

}  // namespace pseudonymisation::gazetteer

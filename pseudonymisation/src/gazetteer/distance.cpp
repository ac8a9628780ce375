#include "gazetteer/distance.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace pseudonymisation::gazetteer {

namespace {

// Vecteurs de bits (Myers, Hyyrö) : `egal` donne, pour chaque caractère
// ASCII, les positions où il figure dans une chaîne de m caractères
// (1 ≤ m ≤ 64), mise en colonne ; `texte`, ASCII lui aussi, est lu
// caractère par caractère. Même résultat que distance_bornee.
std::size_t par_vecteurs(const std::uint64_t* egal, std::size_t m, std::string_view texte, std::size_t borne) {
  const std::size_t hors = borne + 1;
  const std::uint64_t haut = std::uint64_t{1} << (m - 1);
  std::uint64_t pv = m == 64 ? ~std::uint64_t{0} : (haut << 1) - 1;
  std::uint64_t mv = 0;
  std::size_t score = m;
  for (std::size_t j = 0; j < texte.size(); ++j) {
    const std::uint64_t eq = egal[static_cast<unsigned char>(texte[j])];
    const std::uint64_t xv = eq | mv;
    const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
    std::uint64_t ph = mv | ~(xh | pv);
    std::uint64_t mh = pv & xh;
    if (ph & haut) ++score;
    else if (mh & haut) --score;
    ph = (ph << 1) | 1;
    mh <<= 1;
    pv = mh | ~(xv | ph);
    mv = ph & xv;
    // Le score final ne descend que d'un par caractère restant.
    if (score > borne + (texte.size() - 1 - j)) return hors;
  }
  return score <= borne ? score : hors;
}

}  // namespace

std::size_t distance_bornee(std::string_view a, std::string_view b, std::size_t borne) {
  if (a.size() < b.size()) std::swap(a, b);
  const std::size_t hors = borne + 1;
  if (a.size() - b.size() > borne) return hors;
  // Préfixe et suffixe communs ne coûtent rien.
  while (!b.empty() && a.front() == b.front()) {
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  while (!b.empty() && a.back() == b.back()) {
    a.remove_suffix(1);
    b.remove_suffix(1);
  }
  if (b.empty()) return a.size() <= borne ? a.size() : hors;
  if (b.size() <= 64) {
    bool ascii = true;
    for (char o : a) ascii = ascii && static_cast<unsigned char>(o) < 128;
    for (char o : b) ascii = ascii && static_cast<unsigned char>(o) < 128;
    if (ascii) {
      // Bits de `b`, lus colonne par colonne le long de `a`. Seules les
      // cases des caractères de `a` sont lues : on ne met à zéro qu'elles
      // et celles de `b`, non toute la table, pour ces codes de quelques
      // caractères.
      std::uint64_t egal[128];
      for (char o : a) egal[static_cast<unsigned char>(o)] = 0;
      for (char o : b) egal[static_cast<unsigned char>(o)] = 0;
      for (std::size_t i = 0; i < b.size(); ++i) egal[static_cast<unsigned char>(b[i])] |= std::uint64_t{1} << i;
      return par_vecteurs(egal, b.size(), a, borne);
    }
  }
  const std::size_t n = b.size();
  constexpr std::size_t kPile = 64;
  std::size_t pile[2][kPile + 1];
  std::vector<std::size_t> tas;
  std::size_t* precedente = pile[0];
  std::size_t* courante = pile[1];
  if (n > kPile) {
    tas.resize(2 * (n + 1));
    precedente = tas.data();
    courante = tas.data() + n + 1;
  }
  for (std::size_t j = 0; j <= n; ++j) precedente[j] = j;
  for (std::size_t i = 0; i < a.size(); ++i) {
    courante[0] = i + 1;
    std::size_t minimum = courante[0];
    for (std::size_t j = 1; j <= n; ++j) {
      const std::size_t substitution = precedente[j - 1] + (a[i] == b[j - 1] ? 0 : 1);
      courante[j] = std::min({substitution, precedente[j] + 1, courante[j - 1] + 1});
      minimum = std::min(minimum, courante[j]);
    }
    // Une ligne entière au-delà de la borne : la distance finale aussi.
    if (minimum > borne) return hors;
    std::swap(precedente, courante);
  }
  return precedente[n] <= borne ? precedente[n] : hors;
}

DistanceDepuis::DistanceDepuis(std::string_view code) : code_(code) {
  if (code.empty() || code.size() > 64) return;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const auto o = static_cast<unsigned char>(code[i]);
    if (o >= 128) return;
    egal_[o] |= std::uint64_t{1} << i;
  }
  rapide_ = true;
}

std::size_t DistanceDepuis::bornee(std::string_view autre, std::size_t borne) const {
  const std::size_t hors = borne + 1;
  const std::size_t m = code_.size();
  const std::size_t ecart = m > autre.size() ? m - autre.size() : autre.size() - m;
  if (ecart > borne) return hors;
  if (!rapide_) return distance_bornee(code_, autre, borne);
  for (char o : autre) {
    if (static_cast<unsigned char>(o) >= 128) return distance_bornee(code_, autre, borne);
  }
  return par_vecteurs(egal_, m, autre, borne);
}

}  // namespace pseudonymisation::gazetteer

/*
 * Scans the text once to store the byte offset of characters 0, 64, 128 and so on; lookups then
 * start from the nearest earlier mark and decode forward.
 */
#include "remplacement/positions.hpp"

#include <algorithm>

#include "unicode.hpp"

namespace pseudonymisation::remplacement {

PositionsOctets::PositionsOctets(std::string_view texte) : texte_(texte) {
  jalons_.reserve(texte.size() / kPas + 1);
  std::size_t pos = 0;
  while (pos < texte.size()) {
    if (nb_ % kPas == 0) jalons_.push_back(pos);
    const unsigned char octet = static_cast<unsigned char>(texte[pos]);
    if (octet < 0x80) {
      ++pos;  // ASCII : le cas courant, sans décodage
    } else {
      unicode::lire_scalaire(texte, pos);
    }
    ++nb_;
  }
}

std::size_t PositionsOctets::octet(std::uint64_t caractere) const {
  // Also keeps the index below in range: a 128-character text has marks 0 and 1 only, so position
  // 128 would read past them.
  if (caractere >= nb_) return texte_.size();
  std::size_t pos = jalons_[caractere / kPas];
  // Character 130 starts at mark 2 and takes two steps.
  for (std::uint64_t k = caractere % kPas; k > 0; --k) {
    if (static_cast<unsigned char>(texte_[pos]) < 0x80) {
      ++pos;
    } else {
      unicode::lire_scalaire(texte_, pos);
    }
  }
  return pos;
}

std::string_view PositionsOctets::tranche(std::uint64_t debut, std::uint64_t fin) const {
  // Otherwise b - a could wrap around, and substr would return the whole rest of the text.
  if (fin <= debut) return {};
  const std::size_t a = octet(debut);
  const std::size_t b = octet(fin);
  return texte_.substr(a, b - a);
}

}  // namespace pseudonymisation::remplacement

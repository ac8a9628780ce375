/*
 * Turns UTF-8 text into an RTF document in a single pass. ASCII bytes are handled one at a time,
 * as control words, escapes or plain copies; anything higher is decoded as a whole scalar and
 * written as UTF-16 units.
 */
#include "enveloppe/rtf.hpp"

#include <cstdint>

#include "unicode.hpp"

namespace pseudonymisation::enveloppe {

namespace {

constexpr std::string_view kEnteteRtf =
    "{\\rtf1\\ansi\\ansicpg65001\\deff0\\nouicompat\n"
    "{\\fonttbl{\\f0\\fnil\\fcharset0 Helvetica;}}\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs24\\lang1036\n";

// RTF takes a signed 16-bit number here, so 0xFFFD is written as -3.
void ajouter_unite(std::string& sortie, std::uint16_t unite) {
  sortie += "\\u";
  sortie += std::to_string(static_cast<std::int16_t>(unite));
  sortie += '?';
}

}  // namespace

std::string enveloppe_rtf(std::string_view texte) {
  std::string sortie(kEnteteRtf);
  sortie.reserve(kEnteteRtf.size() + texte.size() + 1);
  for (std::size_t pos = 0; pos < texte.size();) {
    const auto o = static_cast<unsigned char>(texte[pos]);
    if (o < 0x80) {
      ++pos;
      switch (o) {
        // The space ends the control word and is not displayed.
        case '\t': sortie += "\\tab "; break;
        case '\n':
          // Une ligne vide sépare deux paragraphes (\par) ; un saut seul
          // reste dans le paragraphe (\line), comme le lecteur les relit.
          if (pos < texte.size() && texte[pos] == '\n') {
            sortie += "\\par\n";
            ++pos;
          } else {
            sortie += "\\line\n";
          }
          break;
        case '\r': break;
        case '\\':
        case '{':
        case '}':
          sortie += '\\';
          sortie += static_cast<char>(o);
          break;
        default: sortie += static_cast<char>(o);
      }
      continue;
    }
    const char32_t c = unicode::lire_scalaire(texte, pos);
    if (c > 0xFFFF) {
      // Splits into a surrogate pair: U+1F600 gives v = 0xF600, then 0xD83D and 0xDE00, written as
      // -10179 and -8704.
      const char32_t v = c - 0x10000;
      ajouter_unite(sortie, static_cast<std::uint16_t>(0xD800 + (v >> 10)));
      ajouter_unite(sortie, static_cast<std::uint16_t>(0xDC00 + (v & 0x3FF)));
    } else {
      ajouter_unite(sortie, static_cast<std::uint16_t>(c));
    }
  }
  sortie += '}';
  return sortie;
}

}  // namespace pseudonymisation::enveloppe

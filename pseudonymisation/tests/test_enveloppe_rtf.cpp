/*
 * Compares the output of enveloppe_rtf with a fixed header, the escaped text and a closing brace,
 * so one changed header byte breaks both tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "enveloppe/rtf.hpp"

namespace {

using pseudonymisation::enveloppe::enveloppe_rtf;

const std::string kEntete =
    "{\\rtf1\\ansi\\ansicpg65001\\deff0\\nouicompat\n{\\fonttbl{\\f0\\fnil\\fcharset0 Helvetica;}}\n"
    "\\viewkind4\\uc1\\pard\\f0\\fs24\\lang1036\n";

TEST(EnveloppeRtf, EnTeteFixeEtAccoladeFinale) {
  EXPECT_EQ(kEntete.size(), 121u);
  EXPECT_EQ(enveloppe_rtf(""), kEntete + "}");
}

// An RTF Unicode escape takes a signed 16-bit number, so units from 0x8000 upwards come out
// negative: 65533 - 65536 = -3. Beyond U+FFFF two surrogates are written: 0xD83D is 55357, which
// gives -10179. The question mark is the single fallback character that uc1 announces.
TEST(EnveloppeRtf, EchappeChaqueCaractere) {
  struct Cas {
    const char* nom;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"ascii", "Jean Dupont", "Jean Dupont"},
      {"tabulation", "a\tb", "a\\tab b"},
      {"saut de ligne dans le paragraphe", "a\nb", "a\\line\nb"},
      {"ligne vide entre deux paragraphes", "a\n\nb", "a\\par\nb"},
      {"retour chariot retiré", "a\r\nb", "a\\line\nb"},
      {"accolades et barre", "{x}\\", "\\{x\\}\\\\"},
      {"contrôle gardé tel quel", "a\x01" "b", "a\x01" "b"},
      {"é", "\xC3\xA9", "\\u233?"},
      {"euro", "\xE2\x82\xAC", "\\u8364?"},
      {"U+FFFD négatif", "\xEF\xBF\xBD", "\\u-3?"},
      {"paire de substitution", "\xF0\x9F\x98\x80", "\\u-10179?\\u-8704?"},
      {"U+8000 et U+7FFF", "\xE8\x80\x80\xE7\xBF\xBF", "\\u-32768?\\u32767?"},
      {"U+0080", "\xC2\x80", "\\u128?"},
  };
  for (const auto& c : cas) EXPECT_EQ(enveloppe_rtf(c.entree), kEntete + c.attendu + "}") << c.nom;
}

}  // namespace

#include <gtest/gtest.h>

#include <string>

#include "ingestion/normalisation.hpp"

namespace {

using namespace pseudonymisation::ingestion;

TEST(Normaliser, FinsDeLigneBlancsEtComposition) {
  const struct {
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"a\r\n\rb", "a\n\nb"},
      {"\n\n  \nUn\n\n\n\nDeux\n\n\n", "Un\n\nDeux"},
      {"  x\nx  \n", "  x\nx"},
      {"a\n\u00A0\u00A0\u202F\nb", "a\n\nb"},
      {"a\u00A0b\u202Fc", "a b c"},
      {"e\u0301", "\u00E9"},
      {"ligne\t \u3000\nsuite", "ligne\nsuite"},
      {"", ""},
      {"\n\n", ""},
      {"a\u2028b", "a\u2028b"},
  };
  for (const auto& c : cas) EXPECT_EQ(normaliser(c.entree), c.attendu) << c.entree;
}

TEST(TrancheCaracteres, BornesEnCaracteres) {
  EXPECT_EQ(tranche_caracteres("abcdef", 2, 4), "cd");
  EXPECT_EQ(tranche_caracteres("abcdef", 4, 2), "");
  EXPECT_EQ(tranche_caracteres("abcdef", 4, 100), "ef");
  EXPECT_EQ(tranche_caracteres("abcdef", 100, 200), "");
  EXPECT_EQ(tranche_caracteres("\u00E9" "1", 1, 2), "1");
}

}  // namespace

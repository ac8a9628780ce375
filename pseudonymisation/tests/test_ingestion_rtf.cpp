#include <gtest/gtest.h>

#include <string>

#include "ingestion/rtf.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;

struct Cas {
  const char* nom;
  std::string entree;
  std::string attendu;
};

TEST(TexteDepuisRtf, TexteCourant) {
  const Cas cas[] = {
      {"par et son délimiteur", "{\\rtf1 Bonjour\\par le monde}", "Bonjour\n\nle monde"},
      {"line reste dans le paragraphe", "{\\rtf1 Bonjour\\line le monde}", "Bonjour\nle monde"},
      {"paragraphes en groupes pard (pandoc)", "{\\rtf1{\\pard \\ql Un\\par}\n{\\pard \\ql Deux\\par}}", "Un\n\nDeux\n\n"},
      {"paragraphes à pard (LibreOffice, Word)", "{\\rtf1\\pard\\plain{\\loch Un}\n\\par \\pard\\plain{\\loch Deux}\n\\par }",
       "Un\n\nDeux\n\n"},
      {"section et page", "{\\rtf1 a\\sect b\\page c}", "a\n\nb\n\nc"},
      {"table des polices", "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Times;}}Texte}", "Texte"},
      {"groupe étoilé listé", "{\\rtf1{\\*\\generator Writer;}Suite}", "Suite"},
      {"groupe étoilé inconnu", "{\\rtf1{\\*\\motinconnu Dupont}Suite}", "Suite"},
      {"u avec repli", "{\\rtf1 \\u233\\'e9}", "é"},
      {"uc0", "{\\rtf1\\uc0 \\u233\\'e9}", "éé"},
      {"uc2", "{\\rtf1\\uc2 \\u233\\'e9\\'e9x}", "éx"},
      {"uc borné à 32", "{\\rtf1\\uc99 \\u233 abcdefghijklmnopqrstuvwxyz0123456789}", "é6789"},
      {"uc négatif vaut 0", "{\\rtf1\\uc-3 \\u233?}", "é?"},
      {"u sans paramètre saute le repli", "{\\rtf1 \\u ?x}", "x"},
      {"paire de substitution écartée", "{\\rtf1 \\u-10179?\\u-8704?fin}", "fin"},
      {"u négatif hors substitut", "{\\rtf1 \\u-4064?}", "\uF020"},
      {"échappements windows-1252", "{\\rtf1 \\'92\\'81\\'zzX}", "\u2019\uFFFDX"},
      {"échappement avec plus", "{\\rtf1 \\'+9}", "\t"},
      {"octets bruts", "{\\rtf1 \xE9\x80}", "é€"},
      {"tab cell row", "{\\rtf1 x\\tab y\\cell z\\row}", "x\ty\n\nz\n\n"},
      {"cellules imbriquées", "{\\rtf1 x\\nestcell y\\nestrow}", "x\n\ny\n\n"},
      {"symboles", "{\\rtf1 \\\\\\{\\}\\~\\-\\_a}", "\\{}\u00A0a"},
      {"backslash final", "{\\rtf1 a\\", "a\\"},
      {"backslash et saut de ligne", "{\\rtf1 a\\\nb}", "a\n\nb"},
      {"fins de ligne ignorées", "{\\rtf1 a\r\nb}", "ab"},
      {"accolades en trop", "{\\rtf1 a}}}b", "ab"},
      {"groupes ouverts en fin", "{\\rtf1 {{a", "a"},
      {"paramètre qui déborde", "{\\rtf1\\uc99999999999999999999 \\u233ab}", "éb"},
      {"repli par mot de contrôle", "{\\rtf1 \\u233\\emdash x}", "éx"},
      {"repli ne touche pas la pile", "{\\rtf1{\\fonttbl X}\\u233{y}", "éy"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_rtf(c.entree);
    // Stray braces and a trailing backslash must still convert. A refusal ends the test here,
    // before *r is read, whereas a wrong text lets the remaining cases run.
    ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
    EXPECT_EQ(*r, c.attendu) << c.nom;
  }
}

TEST(TexteDepuisRtf, Refus) {
  // The signature must sit at byte 0: a leading space or a UTF-8 byte order mark is enough for a
  // refusal.
  for (std::string entree : {std::string(" {\\rtf1 x}"), std::string("\xEF\xBB\xBF{\\rtf1 x}"), std::string("{\\rt"),
                             std::string("")}) {
    const auto r = texte_depuis_rtf(entree);
    ASSERT_FALSE(r) << entree;
    EXPECT_EQ(r.error().detail, "ce fichier ne commence pas par « {\\rtf » : ce n'est pas un RTF");
  }
  // The first brace and 4094 more make 4095 open groups, accepted even though none is closed; one
  // further brace brings the refusal.
  std::string admis = "{\\rtf1";
  admis += std::string(4094, '{');
  EXPECT_TRUE(texte_depuis_rtf(admis));
  admis += "{";
  const auto r = texte_depuis_rtf(admis);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
  EXPECT_EQ(r.error().detail, "plus de 4 096 groupes RTF imbriqués : fichier refusé (piégé ou corrompu)");
}

TEST(SauterReplisRtf, FormesDesCaracteresDeRepli) {
  const std::string o = "\\'e9\\~\\emdash-12 x{";
  // \'e9 takes 4 bytes, \~ 2 more (6), and \emdash-12 with its delimiting space 11 more (17): a
  // control word counts as a single fallback character, parameter included.
  EXPECT_EQ(sauter_replis_rtf(o, 0, 1), 4u);
  EXPECT_EQ(sauter_replis_rtf(o, 0, 2), 6u);
  EXPECT_EQ(sauter_replis_rtf(o, 0, 3), 17u);
  // Le repli s'arrête à une accolade, qui reste au groupe.
  EXPECT_EQ(sauter_replis_rtf(o, 0, 5), 18u);
  EXPECT_EQ(sauter_replis_rtf(o, 0, 50), 18u);
  // An escape cut off by the end of the input is skipped up to the string's length, not beyond.
  EXPECT_EQ(sauter_replis_rtf("\\'e", 0, 1), 3u);
  EXPECT_EQ(sauter_replis_rtf("\\", 0, 1), 1u);
}

}  // namespace

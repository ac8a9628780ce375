#include <gtest/gtest.h>

#include <string>

#include "ingestion/markdown.hpp"

namespace {

using namespace pseudonymisation::ingestion;

TEST(TexteDepuisMarkdown, MarquesDeBlocEtLiens) {
  const struct {
    const char* nom;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"titre", "## Titre", "Titre"},
      {"mot-dièse", "#mot", "#mot"},
      {"dièses seuls", "###", ""},
      {"citation liste ordonnée", "> - 1. Texte", "Texte"},
      {"liste puis citation", "- > Citation", "Citation"},
      {"année prise pour une liste", "2024. Bilan", "Bilan"},
      {"lien", "Voir [Dupont](https://exemple.fr/x) ici", "Voir Dupont ici"},
      {"image", "![Portrait de Zoé](zoe.png)", "Portrait de Zoé"},
      {"crochet sans parenthèse", "[Dupont] et [x](y", "[Dupont] et [x](y"},
      {"point d'exclamation d'une autre ligne", "a!\n[b](c)", "a!\nb"},
      {"séparateur", "a\n---\nb", "a\n\nb"},
      {"séparateurs exacts seulement", "- - -\n-----\n*** ", "-\n-----\n*** "},
      {"clôture", "avant\n```\n  [x](y) # z\n```\napres", "avant\n  [x](y) # z\napres"},
      {"clôture tilde indentée", "  ~~~\ncode\n~~~", "code"},
      {"CR avant LF ôté", "a\r\nb\r", "a\nb\r"},
      {"indentation ôtée hors clôture", "   texte", "texte"},
      {"emphase gardée", "**Jean** `code` | cellule |", "**Jean** `code` | cellule |"},
      {"ligne finale vide non créée", "a\n", "a"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_markdown(c.entree);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
    EXPECT_EQ(*r, c.attendu) << c.nom;
  }
}

}  // namespace

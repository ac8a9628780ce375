/*
 * Checks the conversion of Markdown into plain text through texte_depuis_markdown. The first test
 * covers what happens to the marks themselves: block markers, links, fences and separators. The
 * second covers where a blank line is inserted so that neighbouring blocks stay separate
 * paragraphs. Both run a table of cases and compare the whole output.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingestion/markdown.hpp"

namespace {

using namespace pseudonymisation::ingestion;

TEST(TexteDepuisMarkdown, MarquesDeBlocEtLiens) {
  // Block markers are peeled off one after another from the start of a line. Hence the line of
  // three spaced dashes loses two as list markers and keeps the last, while five dashes, or three
  // stars with a trailing space, are no separator and pass unchanged.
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
      // Le bloc de code est un paragraphe à lui : une ligne blanche le borde.
      {"clôture", "avant\n```\n  [x](y) # z\n```\napres", "avant\n\n  [x](y) # z\n\napres"},
      {"clôture tilde indentée", "  ~~~\ncode\n~~~", "code"},
      {"CR avant LF ôté", "a\r\nb\r", "a\nb\r"},
      {"indentation ôtée hors clôture", "   texte", "texte"},
      {"emphase gardée", "**Jean** `code` | cellule |", "**Jean** `code` | cellule |"},
      {"ligne finale vide non créée", "a\n", "a"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_markdown(c.entree);
    // ASSERT leaves the test before r is dereferenced; the streamed r.error() is evaluated only
    // when the check fails.
    ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
    EXPECT_EQ(*r, c.attendu) << c.nom;
  }
}

// Sans ligne blanche entre eux, les blocs restent des paragraphes à part :
// une ligne blanche marque leur frontière dans le texte.
TEST(TexteDepuisMarkdown, FrontieresDeBlocSansLigneBlanche) {
  // A sentence end followed by a capital splits lines when the source has no blank line at all.
  // The same pattern stays joined once a blank line exists elsewhere, and an abbreviation such as
  // M. never counts as a sentence end here.
  const struct {
    const char* nom;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"titre puis texte", "# Compte rendu\nPrésents : Jean Dupont.\n## Suite\nFin.",
       "Compte rendu\n\nPrésents : Jean Dupont.\n\nSuite\n\nFin."},
      {"éléments de liste", "Présents :\n- Jean Dupont\n- Zoé Martin\n1. Premier point",
       "Présents :\n\nJean Dupont\n\nZoé Martin\n\nPremier point"},
      {"citation entre deux paragraphes", "Il écrit :\n> Le salaire reste\n> inchangé.\nFin du courriel.",
       "Il écrit :\n\nLe salaire reste\ninchangé.\n\nFin du courriel."},
      {"phrases ligne à ligne, sans aucune ligne blanche", "Un premier paragraphe.\nUn second, qui continue\nsur deux lignes.",
       "Un premier paragraphe.\n\nUn second, qui continue\nsur deux lignes."},
      {"abréviation en fin de ligne", "Reçu par M.\nDupont ce matin.", "Reçu par M.\nDupont ce matin."},
      {"fin de phrase suivie d'une minuscule", "Voir ci-dessous.\net la suite", "Voir ci-dessous.\net la suite"},
      // Une source qui a ses lignes blanches garde ses lignes repliées.
      {"texte replié d'une source à lignes blanches", "Un paragraphe.\nLa même phrase suit.\n\nAutre.",
       "Un paragraphe.\nLa même phrase suit.\n\nAutre."},
      {"continuation d'un élément de liste", "- Jean Dupont,\n  directeur\n- Zoé", "Jean Dupont,\ndirecteur\n\nZoé"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_markdown(c.entree);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
    EXPECT_EQ(*r, c.attendu) << c.nom;
  }
}

}  // namespace

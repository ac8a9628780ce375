/*
 * Pins down what texte_depuis_html returns for a page: which elements leave no text, where line
 * breaks appear, how bytes are decoded and which input is refused. Cases compare whole strings, so
 * one extra newline fails. The two depth tests belong together: real nesting beyond the limit is
 * refused, while unclosed tags that close implicitly must pass at a similar count.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingestion/html.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;

// Block openings and closings give one newline apiece: table, tr and td put three before Nom, the
// cell boundary puts two, and the three closings end the text.
TEST(TexteDepuisHtml, BlocsEtTexteVisible) {
  const struct {
    const char* nom;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"paragraphe et br", "<p>a<br>b</p>", "\na\n\nb\n"},
      {"éléments ignorés",
       "<html><head><title>Titre secret</title><style>p{}</style></head><body><script>var nom='Jean';</script>"
       "<noscript>ns</noscript><template>tp</template><svg><text>Dupont</text></svg>visible</body></html>",
       "visible"},
      {"tableau cellule par ligne", "<table><tr><td>Nom</td><td>Durand</td></tr></table>",
       "\n\n\nNom\n\nDurand\n\n\n"},
      {"références de caractère", "<p>Dupont &amp; Fils &eacute;&#233;&nbsp;x</p>", "\nDupont & Fils éé\u00A0x\n"},
      {"en ligne sans saut", "<span>Jean</span> <b>Dupont</b>", "Jean Dupont"},
      {"commentaire", "a<!-- Martin -->b", "ab"},
      {"charset déclaré ignoré", "<meta charset=\"iso-8859-1\"><p>Zo\xC3\xA9</p>", "\nZoé\n"},
      {"windows-1252", "<p>Zo\xE9</p>", "\nZoé\n"},
  };
  for (const auto& c : cas) {
    const auto r = texte_depuis_html(c.entree);
    ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
    EXPECT_EQ(*r, c.attendu) << c.nom;
  }
}

TEST(TexteDepuisHtml, EchecsDeDecodageRenduTels) {
  // The explicit length 9 keeps the NUL byte; built from the literal alone, the string would stop
  // after the letter a.
  const auto r = texte_depuis_html(std::string("<p>a\0</p>", 9));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "caractère NUL dans le texte décodé (fichier binaire ?)");
}

TEST(TexteDepuisHtml, ProfondeurBornee) {
  // Both counts exceed the limit of 65536 levels.
  for (std::size_t n : {70000u, 100000u}) {
    std::string profond;
    for (std::size_t i = 0; i < n; ++i) profond += "<div>";
    profond += "x";
    const auto r = texte_depuis_html(profond);
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
    EXPECT_EQ(r.error().detail, "HTML trop profond : plus de 65536 niveaux — refus");
  }
}

TEST(TexteDepuisHtml, FermeturesImplicitesNeComptentPasPourLaProfondeur) {
  // 70 000 paragraphes, puces et cellules jamais fermés restent à plat.
  for (const std::string motif : {"<p>x", "<li>x", "<td>x", "<tr><td>x", "<dt>x<dd>y", "<option>x", "<h2>x"}) {
    std::string page;
    for (int i = 0; i < 70000; ++i) page += motif;
    const auto r = texte_depuis_html(page);
    EXPECT_TRUE(r) << motif << " : " << r.error().detail;
  }
}

}  // namespace

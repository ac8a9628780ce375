/*
 * Checks that enveloppe_pdf turns UTF-8 text into a PDF 1.4 whose bytes, object numbers, offsets
 * and stream lengths agree with one another, and that lignes_pdf folds text at 90 characters. One
 * test compares a whole one-page file byte for byte, others look at an encoded line or at
 * fragments, and the last walks the cross-reference table of a longer file. Each test builds its
 * own documents, so no state is shared.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "enveloppe/pdf.hpp"
#include "unicode.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::enveloppe;

// Tout le fichier d'un texte d'une ligne, décalages comptés à la main.
TEST(EnveloppePdf, OctetsExactsDUnePage) {
  // The header takes 9 + 6 = 15 bytes, hence the first offset; object 1 is 49 bytes long, hence 64
  // for object 2. The stream length, also 49, is 3 + 10 + 10 + 23 + 3, from BT to the newline
  // after ET.
  const std::string attendu =
      "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Count 1 /Kids [3 0 R] >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 "
      "0 R >> >> >>\nendobj\n"
      "4 0 obj\n<< /Length 49 >>\nstream\nBT\n/F1 11 Tf\n72 720 Td\n(a\\(b\\)\\\\\\351 \\222) Tj\nET\nendstream\n"
      "endobj\n"
      "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>\nendobj\n"
      "xref\n0 6\n0000000000 65535 f \n0000000015 00000 n \n0000000064 00000 n \n0000000121 00000 n \n"
      "0000000247 00000 n \n0000000345 00000 n \n"
      "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n442\n%%EOF\n";
  // e suivi de l'accent aigu combinant : composé avant l'encodage.
  EXPECT_EQ(enveloppe_pdf("a(b)\\e\xCC\x81 \xE2\x80\x99"), attendu);
}

std::string ligne_encodee(const std::string& texte) {
  const std::string pdf = enveloppe_pdf(texte);
  // The marker is 11 bytes long, so debut falls just after the opening parenthesis. The text comes
  // back still escaped.
  const std::size_t debut = pdf.find("72 720 Td\n(") + 11;
  return pdf.substr(debut, pdf.find(") Tj\n", debut) - debut);
}

// Characters outside ASCII leave as octal escapes of their WinAnsi byte: é is 0xE9, hence \351,
// and the euro sign is 0x80, hence \200. The tab and the three special blanks give one space each,
// and the six characters of the last case give one question mark each, whatever their length in
// UTF-8.
TEST(EnveloppePdf, EncodageWinAnsi) {
  struct Cas {
    const char* nom;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"ascii", "Dupont & Cie ~", "Dupont & Cie ~"},
      {"latin-1", "\xC2\xA0\xC3\xA9\xC3\xBF", "\\240\\351\\377"},
      {"euro et guillemets", "\xE2\x82\xAC\xE2\x80\x9C\xC5\x93\xC5\xB8", "\\200\\223\\234\\237"},
      {"signe d'avertissement", "\xE2\x9A\xA0", "[!]"},
      {"espaces fines et tabulation", "a\t\xE2\x80\xAF\xE2\x80\x89\xE2\x81\xA0" "b", "a    b"},
      {"trait d'union insécable", "\xE2\x80\x91", "-"},
      {"hors encodage", "\xE2\x86\x92\x01\r\x7f\xC2\x85\xF0\x9F\x98\x80", "??????"},
  };
  for (const auto& c : cas) EXPECT_EQ(ligne_encodee(c.entree), c.attendu) << c.nom;
}

TEST(LignesPdf, RepliASurLesEspaces) {
  // Lengths sit around the limit: 88 + 1 + 1 = 90 stays on one line, 89 + 1 + 1 = 91 is folded.
  // The accented case is 90 characters but 135 bytes, so counting bytes would fold it.
  const std::string mot91(91, 'x');
  const std::string a88(88, 'a');
  const std::string a89(89, 'a');
  struct Cas {
    const char* nom;
    std::string entree;
    std::vector<std::string> attendu;
  } cas[] = {
      {"texte vide", "", {""}},
      {"ligne vide gardée", "a\n\nb", {"a", "", "b"}},
      {"saut final", "a\n", {"a", ""}},
      {"espaces seuls : aucune ligne", "   ", {""}},
      {"ligne d'espaces entre deux", "a\n  \nb", {"a", "b"}},
      {"espaces de tête perdus, intérieurs et finaux gardés", "  a  b ", {"a  b "}},
      {"mot de 91 caractères entier", "a " + mot91 + " b", {"a", mot91, "b"}},
      {"exactement 90", a88 + " b", {a88 + " b"}},
      {"91 replié", a89 + " b", {a89, "b"}},
      {"largeur en caractères", std::string(44, 'a') + " " + [] {
         std::string s;
         for (int i = 0; i < 45; ++i) s += "\xC3\xA9";
         return s;
       }(),
       {std::string(44, 'a') + " " + [] {
          std::string s;
          for (int i = 0; i < 45; ++i) s += "\xC3\xA9";
          return s;
        }()}},
  };
  for (const auto& c : cas) EXPECT_EQ(lignes_pdf(c.entree), c.attendu) << c.nom;

  std::string long_texte;
  for (int i = 0; i < 500; ++i) long_texte += "mot" + std::to_string(i % 7) + (i % 13 == 0 ? "  " : " ");
  for (const auto& l : lignes_pdf(long_texte)) EXPECT_LE(unicode::nombre_scalaires(l), 90u) << l;
}

TEST(EnveloppePdf, QuaranteHuitLignesParPage) {
  std::string t48, t49;
  for (int i = 0; i < 48; ++i) t48 += (i ? "\n" : "") + std::string("l");
  t49 = t48 + "\nl";
  const std::string p48 = enveloppe_pdf(t48), p49 = enveloppe_pdf(t49);
  // After the catalogue and the page tree, each page takes a page object and a stream, and the
  // font comes last. Two pages therefore give pages 3 and 5, streams 4 and 6, font 7, and a /Size
  // of 8 that includes entry 0.
  EXPECT_NE(p48.find("/Count 1 /Kids [3 0 R]"), std::string::npos);
  EXPECT_NE(p48.find("/Size 6 "), std::string::npos);
  EXPECT_NE(p49.find("/Count 2 /Kids [3 0 R 5 0 R]"), std::string::npos);
  EXPECT_NE(p49.find("/Contents 4 0 R /Resources << /Font << /F1 7 0 R"), std::string::npos);
  EXPECT_NE(p49.find("/Contents 6 0 R /Resources << /Font << /F1 7 0 R"), std::string::npos);
  EXPECT_NE(p49.find("7 0 obj\n<< /Type /Font"), std::string::npos);
  EXPECT_NE(p49.find("/Size 8 "), std::string::npos);
  // La page 2 porte une seule ligne, sans déplacement.
  EXPECT_NE(p49.find("6 0 obj\n<< /Length 33 >>\nstream\nBT\n/F1 11 Tf\n72 720 Td\n(l) Tj\nET\nendstream\n"),
            std::string::npos);
}

// Chaque renvoi désigne le début de la ligne « n 0 obj », startxref la table,
// et chaque /Length la taille exacte de son flux.
TEST(EnveloppePdf, RenvoisEtLongueursExacts) {
  std::string texte;
  // The final newline adds an empty line: 151 lines at 48 per page make 4 pages, hence the 2 * 4 +
  // 3 objects expected below.
  for (int i = 0; i < 150; ++i) texte += "Ligne " + std::to_string(i) + " : l'été (à Noël) \\ € → fin\n";
  const std::string pdf = enveloppe_pdf(texte);
  for (unsigned char o : pdf.substr(15)) ASSERT_LT(o, 0x80);
  const std::size_t sx = pdf.rfind("startxref\n");
  const std::size_t xref = std::stoul(pdf.substr(sx + 10));
  ASSERT_EQ(pdf.compare(xref, 5, "xref\n"), 0);
  const std::size_t n = std::stoul(pdf.substr(xref + 7)) - 1;
  EXPECT_EQ(n, 2 * 4 + 3u);
  // Entries are 20 bytes wide, so adding 20 skips the free entry 0 and the loop steps by the same
  // width.
  std::size_t p = pdf.find("0000000000 65535 f \n", xref) + 20;
  for (std::size_t i = 1; i <= n; ++i, p += 20) {
    const std::size_t decalage = std::stoul(pdf.substr(p, 10));
    EXPECT_EQ(pdf.substr(p + 10, 10), " 00000 n \n");
    EXPECT_EQ(pdf.compare(decalage, std::to_string(i).size() + 7, std::to_string(i) + " 0 obj\n"), 0) << i;
  }
  EXPECT_EQ(std::stoul(pdf.substr(p - (n * 20), 10)), 15u);
  const std::regex longueur("<< /Length ([0-9]+) >>\nstream\n");
  for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), longueur); it != std::sregex_iterator(); ++it) {
    const std::size_t debut = static_cast<std::size_t>(it->position(0) + it->length(0));
    EXPECT_EQ(pdf.compare(debut + std::stoul((*it)[1]), 10, "endstream\n"), 0);
  }
}

}  // namespace

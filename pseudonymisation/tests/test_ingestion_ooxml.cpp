/*
 * Follows Office files from zip archive to plain text, for Word documents and for slide decks.
 * Small builders assemble the XML and pack it in memory, so a test can damage one layer at a time.
 * The start of an error message shows which stage failed: archive, member or XML. The first tests
 * call texte_depuis_ooxml directly on XML, the later ones go through texte_depuis_docx and
 * texte_depuis_pptx, and the last two check the limit on decompressed size.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingestion/docx.hpp"
#include "ingestion/ooxml.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/pptx.hpp"
#include "test_ingestion_outils.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;

const std::string kW = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
const std::string kA = "http://schemas.openxmlformats.org/drawingml/2006/main";

// The inner XML is pasted in unescaped, so callers can pass character references or broken markup.
// The second argument replaces the namespace bound to w while the element names stay the same.
std::string corps_word(const std::string& interieur, const std::string& espace = kW) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<w:document xmlns:w=\"" + espace +
         "\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>" + interieur +
         "</w:body></w:document>";
}

std::string docx(const std::string& document) { return essais::archive_zip({{"word/document.xml", document}}); }

// The text is not escaped either: a character reference given here reaches the XML parser as a
// reference.
std::string diapo(const std::string& texte) {
  return "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" xmlns:a=\"" + kA +
         "\"><p:cSld><p:spTree><p:sp><p:txBody><a:p><a:r><a:t>" + texte +
         "</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

// When erreur is true, attendu holds the full error message instead of the extracted text.
struct Cas {
  const char* nom;
  std::string interieur;
  std::string attendu;
  bool erreur;
};

// A closed paragraph adds two newlines, even around an empty t, but a self-closing one adds
// nothing. A tab element becomes a space, whereas a tab written as a character reference inside t
// stays a tab. Bad references are fatal only inside t: the same control character is ignored
// elsewhere in the paragraph.
TEST(TexteDepuisOoxml, MarchePourWord) {
  const Cas cas[] = {
      {"deux paragraphes", "<w:p><w:r><w:t>Jean Dupont</w:t></w:r></w:p><w:p><w:r><w:t>Lyon</w:t></w:r></w:p>",
       "Jean Dupont\n\nLyon\n\n", false},
      {"tabulation et saut",
       "<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r></w:p>", "a b\nc\n\n", false},
      {"espaces gardés", "<w:p><w:r><w:t xml:space=\"preserve\"> Marie </w:t></w:r></w:p>", " Marie \n\n", false},
      {"références dans t", "<w:p><w:r><w:t>&lt;&#233;&#xE9;&#9;</w:t></w:r></w:p>", "<éé\t\n\n", false},
      {"contrôle hors t ignoré",
       "<w:p><w:r w:x=\"&#1;\"><w:t>a</w:t></w:r>&#1;&nbsp;</w:p>", "a\n\n", false},
      {"paragraphe auto-fermant", "<w:p/>", "", false},
      {"t vide", "<w:p><w:r><w:t/></w:r></w:p>", "\n\n", false},
      {"texte supprimé et instructions",
       "<w:p><w:del><w:r><w:delText>Ancien</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText></w:r>"
       "<w:ins><w:r><w:t>Nouveau</w:t></w:r></w:ins></w:p>",
       "Nouveau\n\n", false},
      {"tableau",
       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>Nom</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>Durand</w:t></w:r></w:p>"
       "</w:tc></w:tr></w:tbl>",
       "Nom\n\nDurand\n\n", false},
      {"mathématiques non lues",
       "<w:p><m:oMath xmlns:m=\"http://schemas.openxmlformats.org/officeDocument/2006/math\"><m:r><m:t>x</m:t></m:r>"
       "</m:oMath></w:p>",
       "\n\n", false},
      {"t sans espace de noms ni préfixe déclaré", "<w:p><t>a</t><z:t>b</z:t></w:p>", "\n\n", false},
      {"fallback sauté",
       "<w:p><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:t>Boîte</w:t></mc:Choice><mc:Fallback><w:pict>"
       "<w:t>Boîte</w:t></w:pict></mc:Fallback></mc:AlternateContent></w:p>",
       "Boîte\n\n", false},
      {"contrôle dans t", "<w:p><w:r><w:t>&#1;</w:t></w:r></w:p>", "xml docx : caractère de contrôle interdit (&#1;)",
       true},
      {"nbsp dans t", "<w:p><w:r><w:t>&nbsp;</w:t></w:r></w:p>", "xml docx : entité non résolue « &nbsp; »", true},
  };
  for (const auto& c : cas) {
    // The predicate decides which namespaces count as Word text, and the label docx reappears in
    // the error prefix.
    const auto r = texte_depuis_ooxml(corps_word(c.interieur), est_ns_word, "docx");
    if (c.erreur) {
      ASSERT_FALSE(r) << c.nom;
      EXPECT_EQ(r.error().detail, c.attendu) << c.nom;
    } else {
      ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
      EXPECT_EQ(*r, c.attendu) << c.nom;
    }
  }
}

// Namespaces match by exact bytes, with no URI normalisation: a trailing slash or an upper-case
// scheme is enough to be rejected. Both the transitional and the strict names are accepted.
TEST(TexteDepuisOoxml, EspacesDeNomsComparesOctetPourOctet) {
  EXPECT_TRUE(est_ns_word("http://purl.oclc.org/ooxml/wordprocessingml/main"));
  EXPECT_TRUE(est_ns_drawingml("http://purl.oclc.org/ooxml/drawingml/main"));
  EXPECT_FALSE(est_ns_word(kW + "/"));
  EXPECT_FALSE(est_ns_word("HTTP://schemas.openxmlformats.org/wordprocessingml/2006/main"));
  EXPECT_FALSE(est_ns_word(kA));
  EXPECT_FALSE(est_ns_drawingml(""));
  const auto strict = texte_depuis_ooxml(corps_word("<w:p><w:r><w:t>x</w:t></w:r></w:p>",
                                                    "http://purl.oclc.org/ooxml/wordprocessingml/main"),
                                         est_ns_word, "docx");
  EXPECT_EQ(strict.value(), "x\n\n");
  // An unknown namespace is not an error: the conversion succeeds and yields an empty text.
  const auto autre = texte_depuis_ooxml(corps_word("<w:p><w:r><w:t>x</w:t></w:r></w:p>", kW + "/"), est_ns_word, "docx");
  EXPECT_EQ(autre.value(), "");
}

TEST(TexteDepuisOoxml, XmlMalForme) {
  const auto r = texte_depuis_ooxml(corps_word("<w:p><w:r></w:p>"), est_ns_word, "docx");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("xml docx : ")) << r.error().detail;
  // Fallback content is left out of the text, yet a mismatched tag inside it must still make the
  // conversion fail.
  const auto f = texte_depuis_ooxml(corps_word("<mc:Fallback><w:t>x</w:p>"), est_ns_word, "docx");
  ASSERT_FALSE(f);
  EXPECT_TRUE(f.error().detail.starts_with("xml docx : ")) << f.error().detail;
}

TEST(TexteDepuisDocx, ArchiveEtPartiePrincipale) {
  EXPECT_EQ(texte_depuis_docx(docx(corps_word("<w:p><w:r><w:t>Zoé</w:t></w:r></w:p>"))).value(), "Zoé\n\n");

  auto r = texte_depuis_docx("ceci n'est pas un zip");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("archive docx : ")) << r.error().detail;

  // Member names are case-sensitive, so Document.xml does not stand in for document.xml.
  r = texte_depuis_docx(essais::archive_zip({{"word/Document.xml", corps_word("")}}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("word/document.xml absent : ")) << r.error().detail;

  r = texte_depuis_docx(docx("<w:document xmlns:w=\"" + kW + "\"><w:t>a</w:p></w:document>"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("xml docx : ")) << r.error().detail;

  // The byte FF never occurs in UTF-8. The error names the member rather than the XML stage, so
  // the encoding is checked before parsing.
  r = texte_depuis_docx(docx("\xFF\xFE<"));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("word/document.xml : séquence UTF-8 invalide")) << r.error().detail;
}

TEST(TexteDepuisDocx, ArchiveTronquee) {
  const std::string complet = docx(corps_word("<w:p><w:r><w:t>Zoé</w:t></w:r></w:p>"));
  // A zip keeps its central directory and end record last, so losing even ten bytes makes the
  // archive unreadable.
  for (std::size_t coupe : {complet.size() / 2, complet.size() - 10, std::size_t{3}}) {
    const auto r = texte_depuis_docx(std::string_view(complet).substr(0, coupe));
    ASSERT_FALSE(r) << coupe;
    EXPECT_TRUE(r.error().detail.starts_with("archive docx : ")) << r.error().detail;
  }
  // libzip tient un fichier vide pour une archive sans membre.
  const auto vide = texte_depuis_docx("");
  ASSERT_FALSE(vide);
  EXPECT_TRUE(vide.error().detail.starts_with("word/document.xml absent : ")) << vide.error().detail;
}

TEST(TexteDepuisPptx, DiapositivesDansLOrdreNumerique) {
  // Sorting by number puts 10 after 2, where sorting by name would not. slide2 and slide+02 both
  // count as 2 and keep the order listed here. The other names, among them the one too large for
  // 32 bits, are skipped without an error.
  const std::string p = essais::archive_zip({
      {"ppt/slides/slide10.xml", diapo("dix")},
      {"ppt/slides/_rels/slide1.xml.rels", "<Relationships/>"},
      {"ppt/slides/slide2.xml", diapo("deux")},
      {"ppt/slides/slide+02.xml", diapo("deux bis")},
      {"ppt/slides/slide1.xml", diapo("un")},
      {"ppt/notesSlides/notesSlide1.xml", diapo("note")},
      {"ppt/slides/Slide3.xml", diapo("casse")},
      {"ppt/slides/slide4294967296.xml", diapo("trop grand")},
      {"ppt/slides/slide-5.xml", diapo("négatif")},
  });
  // Four newlines follow a slide's text: two from its paragraph and two more from the slide.
  EXPECT_EQ(texte_depuis_pptx(p).value(), "un\n\n\n\ndeux\n\n\n\ndeux bis\n\n\n\ndix\n\n\n\n");
}

TEST(TexteDepuisPptx, NomsDeDiapositive) {
  // The value, not the number of digits, sets the limit: leading zeros are accepted up to
  // 4294967295, and one more gives no number instead of wrapping to 0.
  EXPECT_EQ(numero_diapositive("ppt/slides/slide0004294967295.xml"), 4294967295u);
  EXPECT_EQ(numero_diapositive("ppt/slides/slide+7.xml"), 7u);
  for (const char* nom : {"ppt/slides/slide.xml", "ppt/slides/slideA.xml", "ppt/slides/slide1a.xml",
                          "ppt/slides/slide++1.xml", "ppt/slides/slide1.XML", "ppt/slides/slide4294967296.xml"})
    EXPECT_FALSE(numero_diapositive(nom)) << nom;
}

TEST(TexteDepuisPptx, Echecs) {
  // Neither name carries a number, so the archive opens correctly but holds no slide.
  auto r = texte_depuis_pptx(essais::archive_zip(
      {{"ppt/slides/slide.xml", diapo("x")}, {"ppt/slides/slideA.xml", diapo("y")}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "aucune diapositive (ppt/slides/slideN.xml) dans cette archive pptx");

  // These bytes begin with the signature of a zip entry, but no directory follows, so opening the
  // archive fails.
  r = texte_depuis_pptx("PK\x03\x04tronqué");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("archive pptx : ")) << r.error().detail;

  r = texte_depuis_pptx(essais::archive_zip({{"ppt/slides/slide1.xml", diapo("&#2;")}}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "xml pptx : caractère de contrôle interdit (&#2;)");
}

TEST(Decompression, MembreAuDelaDuPlafondRefuse) {
  // One byte above the limit, to test the boundary itself.
  const std::string bombe = essais::archive_zip({{"word/document.xml", std::string(PLAFOND_OCTETS + 1, ' ')}});
  // Confirms that the archive stays under 1 MiB, so the refusal comes from the decompressed size
  // and not from the size of the input.
  EXPECT_LT(bombe.size(), 1u << 20);
  const auto r = texte_depuis_docx(bombe);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail,
            "word/document.xml : plus de 134217728 octets décompressés — fichier refusé (bombe de décompression "
            "probable)");
}

TEST(Decompression, LesDiapositivesEnsembleRestentSousLePlafond) {
  // Each half is 67108865 bytes and passes alone; together they make 134217730, two bytes above
  // the limit.
  const std::string moitie(PLAFOND_OCTETS / 2 + 1, ' ');
  const auto r = texte_depuis_pptx(essais::archive_zip({{"ppt/slides/slide1.xml", moitie},
                                                        {"ppt/slides/slide2.xml", moitie}}));
  ASSERT_FALSE(r);
  // The member named is the one that takes the running total over the limit. slide1 holds nothing
  // but spaces, yet the size error is the one expected.
  EXPECT_EQ(r.error().detail,
            "ppt/slides/slide2.xml : plus de 134217728 octets décompressés — fichier refusé (bombe de "
            "décompression probable)");
}

}  // namespace

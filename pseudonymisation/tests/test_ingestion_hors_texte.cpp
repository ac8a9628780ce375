/*
 * Checks how the ingestion reports text that a source holds outside its running text, such as
 * footnotes, comments, headers or speaker notes. parties_non_reprises takes the raw bytes and a
 * format and returns pairs of kind and count, which phrase_partie turns into French sentences. The
 * first test runs both steps on sample files, the second checks the counts alone on small archives
 * built in memory, and the third checks the wording alone. Each test loops over a table of cases.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingestion/hors_texte.hpp"
#include "test_ingestion_outils.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;
using modele::FormatSource;
using P = PartieHorsTexte;

// Spliced into an opening tag without a leading space, so the caller must leave one after the
// element name, as in "<w:ftr ".
const std::string kW = R"(xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main")";
const std::string kA = R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")";

// With an empty string this gives a valid but textless body, so any count in a case comes from the
// member placed beside it.
std::string corps_word(const std::string& interieur) {
  return "<w:document " + kW + "><w:body>" + interieur + "</w:body></w:document>";
}

// Keeps the order of the parts, so comparing whole lists checks their sequence as well as their
// wording.
std::vector<std::string> phrases(const std::vector<PartieNonReprise>& parties) {
  std::vector<std::string> sortie;
  for (const auto& p : parties) sortie.push_back(phrase_partie(p));
  return sortie;
}

// Sources faites ici par LibreOffice et pandoc : ce que chacune tient hors
// de son texte courant.
TEST(PartiesNonReprises, GabaritsDeVraisProducteurs) {
  const struct {
    const char* nom;
    FormatSource format;
    // Sentences in the order they must come out; an empty list means nothing is to be reported.
    std::vector<std::string> attendu;
  } cas[] = {
      {"rapport.docx", FormatSource::docx,
       {"1 note de bas de page non reprise", "1 commentaire non repris", "1 en-tête non repris",
        "1 pied de page non repris"}},
      {"rapport.rtf", FormatSource::rtf,
       {"1 note de bas de page non reprise", "1 commentaire non repris", "1 cadre ou zone de texte non repris"}},
      {"presentation.pptx", FormatSource::pptx, {"notes de l'orateur d'une diapositive non reprises"}},
      {"lettre_pandoc.rtf", FormatSource::rtf, {"1 note de bas de page non reprise"}},
      {"lettre_libreoffice.rtf", FormatSource::rtf, {"1 note de bas de page non reprise"}},
      {"lettre_libreoffice.docx", FormatSource::docx, {"1 note de bas de page non reprise"}},
      {"note.docx", FormatSource::docx, {"1 note de bas de page non reprise"}},
      {"note.rtf", FormatSource::rtf, {"1 note de bas de page non reprise"}},
      {"note.html", FormatSource::html, {}},
      // Un PDF n'a que ses pages : la note de bas de page y est du texte de
      // la page, reprise, et rien n'est à dire.
      {"lettre_libreoffice.pdf", FormatSource::pdf, {}},
      {"rapport.pdf", FormatSource::pdf, {}},
  };
  for (const auto& c : cas) {
    EXPECT_EQ(phrases(parties_non_reprises(essais::gabarit(c.nom), c.format)), c.attendu) << c.nom;
  }
}

TEST(PartiesNonReprises, NeCompteQueCeQuiPorteDuTexte) {
  // Three footnote elements, but the separator has no w:t and must not count, hence the expected
  // 2.
  const std::string notes_pleines = "<w:footnotes " + kW +
                                    R"(><w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>)"
                                    R"(<w:footnote w:id="1"><w:p><w:r><w:t>Voir M. Petit.</w:t></w:r></w:p></w:footnote>)"
                                    R"(<w:footnote w:id="2"><w:p><w:r><w:t>Idem.</w:t></w:r></w:p></w:footnote></w:footnotes>)";
  // The only text is the digit 3 next to a field mark, so this footer must not be reported.
  const std::string pied_numero = "<w:ftr " + kW +
                                  R"(><w:p><w:r><w:fldChar/></w:r><w:r><w:t>3</w:t></w:r></w:p></w:ftr>)";
  // Used under three header names with identical content, for an expected count of 1. Speaker
  // notes differ: two identical slides still count as 2.
  const std::string entete = "<w:hdr " + kW + R"(><w:p><w:r><w:t>Cabinet Lefèvre</w:t></w:r></w:p></w:hdr>)";
  // The slide number alone would not count; the second paragraph makes this slide count. The
  // prefix p is bound to a made-up URI, so the result cannot hang on the real presentation
  // namespace.
  const std::string notes_orateur = "<p:notes " + kA +
                                    R"( xmlns:p="p"><a:p><a:fld type="slidenum"><a:t>2</a:t></a:fld></a:p>)"
                                    R"(<a:p><a:r><a:t>Rappeler Jean Petit</a:t></a:r></a:p></p:notes>)";
  // The field text contains letters, so a filter that drops only digits would let it through; the
  // slidenum field type is what marks it as no real note.
  const std::string numero_seul =
      "<p:notes " + kA + R"( xmlns:p="p"><a:p><a:fld type="slidenum"><a:t>Diapo 3</a:t></a:fld></a:p></p:notes>)";
  const struct {
    const char* nom;
    // Pairs of member path and content. The path matters: the copy of the notes under _rels is
    // full of text, yet is left out of the count.
    std::vector<std::pair<std::string, std::string>> membres;
    FormatSource format;
    std::vector<PartieNonReprise> attendu;
  } cas[] = {
      {"séparateur de notes sans texte, deux notes", {{"word/document.xml", corps_word("")}, {"word/footnotes.xml", notes_pleines}},
       FormatSource::docx, {{P::NotesBasDePage, 2}}},
      {"pied de page fait du numéro", {{"word/document.xml", corps_word("")}, {"word/footer1.xml", pied_numero}},
       FormatSource::docx, {}},
      {"trois en-têtes pareils comptent une fois",
       {{"word/header1.xml", entete}, {"word/header2.xml", entete}, {"word/header3.xml", entete}},
       FormatSource::docx, {{P::EnTetes, 1}}},
      {"notes de deux diapositives, une autre au seul numéro",
       {{"ppt/notesSlides/notesSlide1.xml", notes_orateur},
        {"ppt/notesSlides/notesSlide2.xml", notes_orateur},
        {"ppt/notesSlides/notesSlide3.xml", numero_seul},
        {"ppt/notesSlides/_rels/notesSlide1.xml.rels", notes_orateur}},
       FormatSource::pptx, {{P::NotesOrateur, 2}}},
      {"commentaires d'un classeur",
       {{"xl/comments1.xml", R"(<comments><commentList><comment ref="A1"><text><r><t>Appeler Mme Roux</t></r></text></comment>)"
                             R"(<comment ref="B2"><text><t>ok</t></text></comment></commentList></comments>)"}},
       FormatSource::xlsx, {{P::Commentaires, 2}}},
      {"un membre de même nom dans un autre format ne compte pas",
       {{"word/footnotes.xml", notes_pleines}}, FormatSource::pptx, {}},
      {"XML mal formé : ce qui précède l'erreur compte",
       {{"word/comments.xml", "<w:comments " + kW + R"(><w:comment><w:p><w:r><w:t>Vu</w:t></w:r></w:p></w:comment><w:x>)"}},
       FormatSource::docx, {{P::Commentaires, 1}}},
  };
  for (const auto& c : cas) {
    // For the malformed comments member, the one comment closed before the stray w:x must still
    // give 1.
    EXPECT_EQ(parties_non_reprises(essais::archive_zip(c.membres), c.format), c.attendu) << c.nom;
  }
  // Unreadable bytes yield an empty list, not an error, so an empty result does not prove that the
  // source was readable.
  EXPECT_TRUE(parties_non_reprises("pas une archive", FormatSource::docx).empty());
  EXPECT_TRUE(parties_non_reprises("pas un rtf", FormatSource::rtf).empty());
}

// Speaker notes are counted by slide and stay plural even for 1, where "d'une diapositive"
// replaces the numeral. The other kinds keep the numeral 1, and only the feminine "reprise" takes
// an s in the plural.
TEST(PartiesNonReprises, PhrasesAuSingulierEtAuPluriel) {
  const struct {
    PartieNonReprise partie;
    const char* attendu;
  } cas[] = {
      {{P::NotesOrateur, 4}, "notes de l'orateur de 4 diapositives non reprises"},
      {{P::NotesOrateur, 1}, "notes de l'orateur d'une diapositive non reprises"},
      {{P::NotesBasDePage, 2}, "2 notes de bas de page non reprises"},
      {{P::NotesDeFin, 1}, "1 note de fin non reprise"},
      {{P::Commentaires, 3}, "3 commentaires non repris"},
      {{P::EnTetes, 2}, "2 en-têtes non repris"},
      {{P::PiedsDePage, 1}, "1 pied de page non repris"},
      {{P::Cadres, 2}, "2 cadres ou zones de texte non repris"},
  };
  for (const auto& c : cas) EXPECT_EQ(phrase_partie(c.partie), c.attendu);
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "enveloppe/livrable.hpp"
#include "enveloppe/paquets.hpp"
#include "unicode.hpp"
#include "test_enveloppe_outils.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::enveloppe;
using namespace essais_enveloppe;
using modele::FormatSource;

const std::string O = "\xEE\x80\x80";  // U+E000
const std::string F = "\xEE\x80\x81";  // U+E001

const std::string kPlainAvant = "<w:r><w:t xml:space=\"preserve\">";
const std::string kRougeAvant = "<w:r><w:rPr><w:color w:val=\"B91C1C\"/></w:rPr><w:t xml:space=\"preserve\">";
const std::string kRunFin = "</w:t></w:r>";
std::string simple(const std::string& t) { return kPlainAvant + t + kRunFin; }
std::string rouge(const std::string& t) { return kRougeAvant + t + kRunFin; }

std::string octets(std::string_view texte, FormatSource format, const std::vector<std::string>& substituts = {}) {
  auto r = octets_du_livrable_colore(texte, format, substituts);
  if (!r) throw std::runtime_error(r.error().affichage());
  return *r;
}

std::string document_docx(const std::string& texte, const std::vector<std::string>& substituts = {}) {
  return membre(octets(texte, FormatSource::docx, substituts), "word/document.xml");
}

const std::string kDocxDebut =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
const std::string kDocxFin = "<w:sectPr/></w:body></w:document>";

TEST(MarquerSubstituts, ColoreChaqueOccurrenceSelonLesRegles) {
  struct Cas {
    const char* nom;
    std::string texte;
    std::vector<std::string> substituts;
    std::string attendu;
  } cas[] = {
      {"le plus long à une même position", "Marie Dupont et Marie", {"Marie", "Marie Dupont"},
       O + "Marie Dupont" + F + " et " + O + "Marie" + F},
      {"dans un mot plus long", "Jeanne", {"Jean"}, O + "Jean" + F + "ne"},
      {"la position la plus à gauche l'emporte", "abcd", {"bcd", "ab"}, O + "ab" + F + "cd"},
      {"occurrences collées", "MarieMarie", {"Marie"}, O + "Marie" + F + O + "Marie" + F},
      {"un caractère ou vide : jamais", "A et B, é", {"A", "B", "", "é"}, "A et B, é"},
      {"casse différente", "marie", {"Marie"}, "marie"},
      {"composition différente", "Le\xCC\x81" "a", {"L\xC3\xA9" "a"}, "Le\xCC\x81" "a"},
      {"à travers un saut de ligne", "Jean\nDupont.", {"Jean\nDupont"}, O + "Jean\nDupont" + F + "."},
      {"caractères accentués", "Élodie, Élo", {"Élo", "Élodie"}, O + "Élodie" + F + ", " + O + "Élo" + F},
      {"sans substitut", "Marie", {}, "Marie"},
      {"préfixe commun plus court au-delà", "Marie-Claire Mar", {"Marie-Claire", "Mari"},
       O + "Marie-Claire" + F + " Mar"},
  };
  for (const auto& c : cas) EXPECT_EQ(marquer_substituts(c.texte, c.substituts), c.attendu) << c.nom;
}

// Référence directe : tri stable par longueur décroissante puis premier
// substitut qui commence à la position.
std::string marquer_naif(const std::string& texte, std::vector<std::string> subs) {
  std::erase_if(subs, [](const std::string& s) { return unicode::nombre_scalaires(s) < 2; });
  std::stable_sort(subs.begin(), subs.end(), [](const std::string& a, const std::string& b) {
    return unicode::nombre_scalaires(a) > unicode::nombre_scalaires(b);
  });
  std::string sortie;
  for (std::size_t pos = 0; pos < texte.size();) {
    bool trouve = false;
    for (const auto& s : subs)
      if (texte.compare(pos, s.size(), s) == 0) {
        sortie += O + s + F;
        pos += s.size();
        trouve = true;
        break;
      }
    if (trouve) continue;
    std::size_t fin = pos;
    unicode::lire_scalaire(texte, fin);
    sortie += texte.substr(pos, fin - pos);
    pos = fin;
  }
  return sortie;
}

TEST(MarquerSubstituts, DonneLeMemeResultatQueLaRechercheDirecte) {
  const std::vector<std::string> alphabet = {"a", "b", "é", " ", "\n", "e\xCC\x81"};
  std::mt19937 gen(12);
  const auto mot = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += alphabet[gen() % alphabet.size()];
    return s;
  };
  for (int essai = 0; essai < 400; ++essai) {
    std::vector<std::string> subs;
    for (std::size_t i = 0, n = gen() % 6; i < n; ++i) subs.push_back(mot(1 + gen() % 4));
    const std::string texte = mot(gen() % 40);
    ASSERT_EQ(marquer_substituts(texte, subs), marquer_naif(texte, subs)) << texte;
  }
}

TEST(RunsDepuisLigne, CouperLaLigneAuxMarques) {
  struct Cas {
    const char* nom;
    std::string ligne;
    std::string attendu;
  } cas[] = {
      {"ligne vide", "", simple("")},
      {"sans marque", "Bonjour", simple("Bonjour")},
      {"passage au milieu", "a " + O + "Marie" + F + " b", simple("a ") + rouge("Marie") + simple(" b")},
      {"passage en tête et en fin", O + "X" + F + O + "Y" + F, rouge("X") + rouge("Y")},
      {"passage vide", O + F, rouge("")},
      {"ouvrante sans fermante", "avant " + O + "reste", simple("avant ") + simple(O + "reste")},
      {"fermante seule", "a" + F + "b", simple("a" + F + "b")},
      {"ouvrante dans un passage", O + "a" + O + "b" + F + "c", rouge("a" + O + "b") + simple("c")},
      {"texte échappé", O + "<A&B>" + F, rouge("&lt;A&amp;B&gt;")},
  };
  for (const auto& c : cas) EXPECT_EQ(runs_depuis_ligne(c.ligne), c.attendu) << c.nom;
}

TEST(XmlEscape, EchappeGardeOuRetire) {
  struct Cas {
    const char* nom;
    std::string entree;
    std::string attendu;
  } cas[] = {
      {"entités", "<a & \"b\">", "&lt;a &amp; &quot;b&quot;&gt;"},
      {"apostrophe et blancs gardés", "l'été\t\r\n", "l'été\t\r\n"},
      {"contrôles retirés", std::string("a\x0c" "b\x1b" "c\x01\x7f", 7) + std::string(1, '\0') + "d", "abcd"},
      {"non-caractères interdits retirés", "x\xEF\xBF\xBEy\xEF\xBF\xBFz", "xyz"},
      {"caractères permis gardés", "\xC2\x85\xEF\xBF\xBD\xEE\x80\x80\xF0\x9F\x98\x80\xEF\xB7\x90",
       "\xC2\x85\xEF\xBF\xBD\xEE\x80\x80\xF0\x9F\x98\x80\xEF\xB7\x90"},
      {"octet mal formé", "a\xFF" "b", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cas) EXPECT_EQ(xml_escape(c.entree), c.attendu) << c.nom;
  // Un substitut UTF-16 encodé n'est pas de l'UTF-8 : il ne passe pas tel quel.
  const std::string sortie = xml_escape("a\xED\xA0\x80" "b");
  EXPECT_TRUE(unicode::est_utf8_valide(sortie));
  EXPECT_EQ(sortie.find("\xED\xA0"), std::string::npos);
}

TEST(EnveloppeDocx, MembresDansLOrdreAvecLeursTailles) {
  const auto membres = enveloppe_docx("x");
  ASSERT_EQ(membres.size(), 4u);
  const std::pair<std::string, std::size_t> attendus[] = {
      {"[Content_Types].xml", 429}, {"_rels/.rels", 297}, {"word/_rels/document.xml.rels", 140}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(membres[i].nom, attendus[i].first);
    EXPECT_EQ(membres[i].octets.size(), attendus[i].second) << attendus[i].first;
  }
  EXPECT_EQ(membres[3].nom, "word/document.xml");
  EXPECT_EQ(membres[3].octets, kDocxDebut + "<w:p>" + simple("x") + "</w:p>" + kDocxFin);
  // Le paquet écrit est celui que décrivent les membres.
  EXPECT_EQ(membres_de(octets("x", FormatSource::docx)), membres);
}

TEST(EnveloppeDocx, UnParagrapheParLigneEtLesSubstitutsEnRouge) {
  struct Cas {
    const char* nom;
    std::string texte;
    std::vector<std::string> substituts;
    std::string paragraphes;
  } cas[] = {
      {"texte vide", "", {}, "<w:p>" + simple("") + "</w:p>"},
      {"saut de ligne final", "a\n", {}, "<w:p>" + simple("a") + "</w:p><w:p>" + simple("") + "</w:p>"},
      {"substituts", "Marie Dupont et Marie", {"Marie", "Marie Dupont"},
       "<w:p>" + rouge("Marie Dupont") + simple(" et ") + rouge("Marie") + "</w:p>"},
      {"préfixe d'un mot", "Jeanne", {"Jean"}, "<w:p>" + rouge("Jean") + simple("ne") + "</w:p>"},
      {"marques déjà dans le texte", "a" + O + "b" + F + "c", {},
       "<w:p>" + simple("a") + rouge("b") + simple("c") + "</w:p>"},
      {"passage sur deux lignes", "Jean\nDupont", {"Jean\nDupont"},
       "<w:p>" + simple(O + "Jean") + "</w:p><w:p>" + simple("Dupont" + F) + "</w:p>"},
      {"retour chariot gardé", "a\r\nb", {}, "<w:p>" + simple("a\r") + "</w:p><w:p>" + simple("b") + "</w:p>"},
  };
  for (const auto& c : cas)
    EXPECT_EQ(document_docx(c.texte, c.substituts), kDocxDebut + c.paragraphes + kDocxFin) << c.nom;
}

TEST(EnveloppeXlsx, EnTetePuisUneRangeeParLigne) {
  const std::string debut =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>texte</t></is></c></row>";
  const std::string fin = "</sheetData></worksheet>";
  const auto rangee = [](int n, const std::string& t) {
    const std::string r = std::to_string(n);
    return "<row r=\"" + r + "\"><c r=\"A" + r + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + t +
           "</t></is></c></row>";
  };
  EXPECT_EQ(membre(octets("un\n\n<trois>", FormatSource::xlsx), "xl/worksheets/sheet1.xml"),
            debut + rangee(2, "un") + rangee(3, "") + rangee(4, "&lt;trois&gt;") + fin);
  EXPECT_EQ(membre(octets("", FormatSource::xlsx), "xl/worksheets/sheet1.xml"), debut + rangee(2, "") + fin);

  const auto membres = enveloppe_xlsx("a");
  const std::pair<std::string, std::size_t> attendus[] = {{"[Content_Types].xml", 557},
                                                          {"_rels/.rels", 295},
                                                          {"xl/workbook.xml", 285},
                                                          {"xl/_rels/workbook.xml.rels", 296},
                                                          {"xl/worksheets/sheet1.xml", 0}};
  ASSERT_EQ(membres.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(membres[i].nom, attendus[i].first);
    if (attendus[i].second != 0) {
      EXPECT_EQ(membres[i].octets.size(), attendus[i].second) << attendus[i].first;
    }
  }
}

TEST(EnveloppePptx, VingtLignesParDiapositive) {
  std::string texte;
  for (int i = 1; i <= 21; ++i) texte += (i > 1 ? "\n" : "") + std::string("L") + std::to_string(i);
  const auto membres = enveloppe_pptx(texte);
  const std::vector<std::string> noms = {"[Content_Types].xml",
                                         "_rels/.rels",
                                         "ppt/presentation.xml",
                                         "ppt/_rels/presentation.xml.rels",
                                         "ppt/slideMasters/slideMaster1.xml",
                                         "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                         "ppt/slideLayouts/slideLayout1.xml",
                                         "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                                         "ppt/theme/theme1.xml",
                                         "ppt/slides/slide1.xml",
                                         "ppt/slides/_rels/slide1.xml.rels",
                                         "ppt/slides/slide2.xml",
                                         "ppt/slides/_rels/slide2.xml.rels"};
  ASSERT_EQ(membres.size(), noms.size());
  for (std::size_t i = 0; i < noms.size(); ++i) EXPECT_EQ(membres[i].nom, noms[i]);
  const std::size_t tailles[] = {0, 300, 0, 0, 760, 444, 492, 309, 1856, 0, 309, 0, 309};
  for (std::size_t i = 0; i < noms.size(); ++i)
    if (tailles[i] != 0) {
      EXPECT_EQ(membres[i].octets.size(), tailles[i]) << noms[i];
    }

  const std::string& presentation = membres[2].octets;
  EXPECT_NE(presentation.find("<p:sldIdLst><p:sldId id=\"256\" r:id=\"rId2\"/><p:sldId id=\"257\" "
                              "r:id=\"rId3\"/></p:sldIdLst>"),
            std::string::npos);
  const std::string& relations = membres[3].octets;
  // Chaque gabarit perd ses "{}" et prend des nombres d'un chiffre.
  EXPECT_EQ(relations.size(), 290u + 2 * (135u - 4u + 2u) + 16u);
  EXPECT_NE(relations.find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                           "slide\" Target=\"slides/slide2.xml\"/></Relationships>"),
            std::string::npos);
  EXPECT_EQ(membres[0].octets.size(), 836u + 2 * (131u - 2u + 1u) + 8u);

  const auto paragraphe = [](const std::string& t) {
    return "<a:p><a:r><a:rPr lang=\"fr-FR\" sz=\"1400\"/><a:t>" + t + "</a:t></a:r></a:p>";
  };
  EXPECT_NE(membres[11].octets.find("<a:lstStyle/>" + paragraphe("L21") + "</p:txBody>"), std::string::npos);
  EXPECT_NE(membres[9].octets.find(paragraphe("L20") + "</p:txBody>"), std::string::npos);
}

TEST(EnveloppePptx, LigneVideEtTexteVide) {
  const std::string diapo = diapositive_pptx({"", "a&b"});
  EXPECT_EQ(diapo.size(), 756u - 2u + 6u + 66u - 2u + 7u);
  EXPECT_NE(diapo.find("<a:lstStyle/><a:p/><a:p><a:r><a:rPr lang=\"fr-FR\" sz=\"1400\"/><a:t>a&amp;b</a:t>"),
            std::string::npos);
  const auto membres = membres_de(octets("", FormatSource::pptx));
  ASSERT_EQ(membres.size(), 11u);
  EXPECT_NE(membres[9].octets.find("<a:lstStyle/><a:p/></p:txBody>"), std::string::npos);
}

TEST(OctetsDuLivrable, HtmlXmlEtTexte) {
  EXPECT_EQ(octets("a<b>\n\"c\"\x0c", FormatSource::html),
            "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"></head><body><pre>a&lt;b&gt;\n"
            "&quot;c&quot;</pre></body></html>\n");
  EXPECT_EQ(octets("", FormatSource::html),
            "<!DOCTYPE html><html lang=\"fr\"><head><meta charset=\"utf-8\"></head><body><pre></pre></body></html>\n");
  EXPECT_EQ(octets("x & y\xEF\xBF\xBF", FormatSource::xml),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><document>x &amp; y</document>\n");
  for (FormatSource f : {FormatSource::txt, FormatSource::csv, FormatSource::md}) {
    EXPECT_EQ(octets(kTexteExemple, f, kSubstitutsExemple), kTexteExemple);
    EXPECT_EQ(octets("", f), "");
  }
}

TEST(OctetsDuLivrable, SeulLeDocxColore) {
  for (FormatSource f : {FormatSource::pdf, FormatSource::rtf, FormatSource::html, FormatSource::xml,
                         FormatSource::xlsx, FormatSource::pptx}) {
    const std::string avec = octets(kTexteExemple, f, kSubstitutsExemple);
    EXPECT_EQ(avec, octets(kTexteExemple, f)) << modele::nom_json(f);
    EXPECT_EQ(avec.find(O), std::string::npos) << modele::nom_json(f);
  }
  EXPECT_NE(octets("Marie", FormatSource::docx, {"Marie"}), octets("Marie", FormatSource::docx));
}

TEST(ZipFichiers, ChaqueEntreeDateeDe1980EnDeflateMode0644) {
  for (FormatSource f : {FormatSource::docx, FormatSource::xlsx, FormatSource::pptx}) {
    const std::string archive = octets(texte_pages(), f, kSubstitutsPages);
    const auto entetes = entetes_zip(archive);
    const auto membres = membres_de(archive);
    ASSERT_EQ(entetes.size(), membres.size());
    for (std::size_t i = 0; i < entetes.size(); ++i) {
      const auto& e = entetes[i];
      EXPECT_EQ(e.nom, membres[i].nom);
      EXPECT_EQ(e.methode, 8) << e.nom;
      EXPECT_EQ(e.methode_centrale, 8) << e.nom;
      EXPECT_EQ(e.heure, 0x0000) << e.nom;
      EXPECT_EQ(e.date, 0x0021) << e.nom;
      EXPECT_EQ(e.heure_centrale, 0x0000) << e.nom;
      EXPECT_EQ(e.date_centrale, 0x0021) << e.nom;
      EXPECT_EQ(e.attributs_externes >> 16, 0100644u) << e.nom;
      EXPECT_EQ(e.drapeaux & 1, 0) << e.nom;  // pas de chiffrement
      EXPECT_EQ(e.longueur_commentaire, 0) << e.nom;
      EXPECT_NE(e.nom.back(), '/');
    }
    EXPECT_EQ(archive, octets(texte_pages(), f, kSubstitutsPages)) << "mêmes entrées, mêmes octets";
  }
}

TEST(ZipFichiers, MembresVidesEtOrdreDonne) {
  const std::vector<MembrePaquet> membres = {{"z.xml", ""}, {"a/b.xml", "contenu"}, {"m", std::string(100000, 'q')}};
  auto archive = zip_fichiers(membres);
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(membres_de(*archive), membres);
}

// Les livrables de référence de fixtures/enveloppe, que verifier.sh fait
// lire par LibreOffice, pdftotext et xmllint, sont ceux que produit le
// code. PSEUDO_REGENERER_GABARITS=1 les réécrit.
TEST(GabaritsDeReference, SontCeQueProduitLeCode) {
  struct Cas {
    std::string nom;
    std::string texte;
    std::vector<std::string> substituts;
  } cas[] = {{"exemple", kTexteExemple, kSubstitutsExemple}, {"pages", texte_pages(), kSubstitutsPages}};
  const std::pair<FormatSource, const char*> formats[] = {
      {FormatSource::docx, "docx"}, {FormatSource::xlsx, "xlsx"}, {FormatSource::pptx, "pptx"},
      {FormatSource::pdf, "pdf"},   {FormatSource::rtf, "rtf"},   {FormatSource::html, "html"},
      {FormatSource::xml, "xml"},   {FormatSource::txt, "txt"}};
  const bool regenerer = std::getenv("PSEUDO_REGENERER_GABARITS") != nullptr;
  for (const auto& c : cas)
    for (const auto& [format, extension] : formats) {
      const std::string chemin = chemin_gabarit(c.nom + "." + extension);
      const std::string produit = octets(c.texte, format, c.substituts);
      if (regenerer) std::ofstream(chemin, std::ios::binary) << produit;
      EXPECT_EQ(lire_fichier(chemin), produit) << chemin;
    }
}

}  // namespace

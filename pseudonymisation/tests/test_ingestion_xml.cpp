/*
 * Checks how XML is turned into plain text and which inputs are refused. Several tests hand Cas
 * values to verifier, which calls texte_depuis_xml and compares either the text or the error
 * detail. Others call texte_depuis_xml directly for nesting depth and byte encodings, or pull
 * events from LecteurXml to follow namespace scope. Each test builds its own input, so they share
 * no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <string>

#include "ingestion/xml.hpp"
#include "ingestion/xml_flux.hpp"

namespace {

using namespace pseudonymisation;
using namespace pseudonymisation::ingestion;

struct Cas {
  const char* nom;
  std::string entree;
  std::string attendu;  // texte, ou détail d'erreur si `erreur`
  bool erreur;
};

// A failing ASSERT returns from verifier only, so the caller's loop goes on to the next case;
// c.nom in the message tells which one failed.
void verifier(const Cas& c) {
  const auto r = texte_depuis_xml(c.entree);
  if (c.erreur) {
    // The streamed *r is evaluated only when the assertion fails, which is when r does hold a
    // text.
    ASSERT_FALSE(r) << c.nom << " a donné « " << *r << " »";
    EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource) << c.nom;
    if (c.attendu.ends_with("…")) {
      // The ellipsis takes three bytes in UTF-8, so its size is measured, not assumed to be 1:
      // "xml : …" is 9 bytes and leaves a 6-byte prefix, final space included.
      const std::string prefixe = c.attendu.substr(0, c.attendu.size() - std::string("…").size());
      EXPECT_TRUE(r.error().detail.starts_with(prefixe)) << c.nom << " : " << r.error().detail;
    } else {
      EXPECT_EQ(r.error().detail, c.attendu) << c.nom;
    }
  } else {
    ASSERT_TRUE(r) << c.nom << " : " << r.error().detail;
    EXPECT_EQ(*r, c.attendu) << c.nom;
  }
}

TEST(TexteDepuisXml, DonneesGardeesBalisesEnEspaces) {
  // Each tag yields one space, so neighbouring elements never fuse: <r><a> gives two spaces before
  // Jean, and </a><b> two more before Dupont. Comments, instructions and attributes yield nothing.
  // Line ends become \n in ordinary text but stay as they are in CDATA.
  const Cas cas[] = {
      {"deux enfants", "<r><a>Jean</a><b>Dupont</b></r>", "  Jean  Dupont  ", false},
      {"vide", "<r/>", " ", false},
      {"attributs perdus", "<r nom=\"Martin\" x='1'>t</r>", " t ", false},
      {"entités prédéfinies", "<r>&amp;&apos;&lt;&gt;&quot;</r>", " &'<>\" ", false},
      {"références de caractère", "<r>&#233;&#xE9;&#xe9;&#9;</r>", " ééé\t ", false},
      {"commentaire et instruction", "<?xml version=\"1.0\"?><!-- Dupont --><r><?pi x?>a</r>", " a ", false},
      {"cdata", "<r><![CDATA[<b>Jean</b> & co]]></r>", " <b>Jean</b> & co ", false},
      {"fins de ligne", "<r>a\r\nb\rc</r>", " a\nb\nc ", false},
      {"cdata inchangée", "<r><![CDATA[a\r\nb]]></r>", " a\r\nb ", false},
      {"déclaration d'encodage ignorée", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>é</r>", " é ", false},
      {"texte hors racine", "avant<r/>après", "avant après", false},
  };
  for (const auto& c : cas) verifier(c);
}

TEST(TexteDepuisXml, ReferencesRefusees) {
  // The control character is reported in decimal even when written in hexadecimal: &#x1; comes
  // back as &#1;. Tab, &#9;, is accepted in the table above. U+110000 is the first value past the
  // Unicode range.
  const Cas cas[] = {
      {"nbsp", "<r>&nbsp;</r>", "xml : entité non résolue « &nbsp; »", true},
      {"contrôle 7", "<r>&#7;</r>", "xml : caractère de contrôle interdit (&#7;)", true},
      {"contrôle 1 hexa", "<r>&#x1;</r>", "xml : caractère de contrôle interdit (&#1;)", true},
      {"zéro", "<r>&#0;</r>", "xml : …", true},
      {"substitut", "<r>&#xD800;</r>", "xml : …", true},
      {"hors unicode", "<r>&#x110000;</r>", "xml : …", true},
      {"mal formée", "<r>&#xZZ;</r>", "xml : …", true},
      {"esperluette seule", "<r>a & b</r>", "xml : …", true},
  };
  for (const auto& c : cas) verifier(c);
}

TEST(TexteDepuisXml, ErreursDeForme) {
  // In the second row <a> is closed but <r> is still open when the input ends, which must fail
  // rather than return the text read so far.
  const Cas cas[] = {
      {"fermante discordante", "<r><a>x</b></r>", "xml : …", true},
      {"élément ouvert en fin", "<r><a>x</a>", "xml : …", true},
      {"fermante sans ouvrante", "</r>", "xml : …", true},
      {"balise non terminée", "<r", "xml : …", true},
      {"commentaire non terminé", "<r><!-- x</r>", "xml : …", true},
      {"attribut sans guillemets", "<r a=1/>", "xml : …", true},
  };
  for (const auto& c : cas) verifier(c);
}

TEST(TexteDepuisXml, EntitesDeclareesJamaisDeveloppees) {
  // « Milliard de rires » : la définition n'est jamais lue, la première
  // référence échoue aussitôt.
  std::string rires = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
  std::string precedent = "lol";
  // Each level refers ten times to the one before, so expanding lol9 would give 10^9 copies of
  // "lol", about 3 GB.
  for (int i = 1; i <= 9; ++i) {
    const std::string nom = "lol" + std::to_string(i);
    rires += "<!ENTITY " + nom + " \"";
    for (int k = 0; k < 10; ++k) rires += "&" + precedent + ";";
    rires += "\">";
    precedent = nom;
  }
  rires += "]><lolz>&lol9;</lolz>";
  verifier({"milliard de rires", rires, "xml : entité non résolue « &lol9; »", true});

  // Entité externe : jamais chargée.
  verifier({"entité externe",
            "<!DOCTYPE r [<!ENTITY xxe SYSTEM \"file:///etc/passwd\">]><r>&xxe;</r>",
            "xml : entité non résolue « &xxe; »", true});
  // Une déclaration de type avec crochets et chaînes est sautée en bloc.
  verifier({"doctype sauté", "<!DOCTYPE r [<!ENTITY a \"]>\"> <!-- ] > -->]><r>ok</r>", " ok ", false});
}

TEST(TexteDepuisXml, ImbricationBornee) {
  std::string profond;
  // One element past the limit, with none closed: the depth error must come before the one for
  // elements left open at the end.
  for (std::size_t i = 0; i < PROFONDEUR_XML_MAX + 1; ++i) profond += "<a>";
  const auto r = texte_depuis_xml(profond);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, "xml : plus de 65536 éléments imbriqués — refus");

  // Exactly PROFONDEUR_XML_MAX levels, properly closed, must pass: the bound is inclusive.
  std::string limite;
  for (std::size_t i = 0; i < PROFONDEUR_XML_MAX; ++i) limite += "<a>";
  limite += "x";
  for (std::size_t i = 0; i < PROFONDEUR_XML_MAX; ++i) limite += "</a>";
  EXPECT_TRUE(texte_depuis_xml(limite));
}

// The UTF-16 literal holds NUL bytes, hence its explicit length: ten characters of two bytes make
// 20. The last input has a lone E9 byte, which is not valid UTF-8.
TEST(TexteDepuisXml, DecodageAvantLecture) {
  // UTF-16 avec marque : décodé avant l'analyse, la déclaration n'y change rien.
  // « é » hors ASCII : U+00E9 en petit boutiste.
  const std::string utf16 = std::string("\xFF\xFE") + std::string("<\0r\0>\0Z\0o\0\xE9\0<\0/\0r\0>\0", 20);
  const auto r = texte_depuis_xml(utf16);
  ASSERT_TRUE(r) << r.error().detail;
  EXPECT_EQ(*r, " Zoé ");
  // Windows-1252.
  EXPECT_EQ(texte_depuis_xml("<r>Zo\xE9</r>").value(), " Zoé ");
}

// The default namespace urn:d lasts only until </c>, so the second c has none. The undeclared
// prefix x gives an empty namespace, not an error.
TEST(LecteurXml, EspacesDeNomsResolusEtLiberesALaFermeture) {
  LecteurXml l("<w:a xmlns:w=\"urn:w\"><w:b/><c xmlns=\"urn:d\"><x:e/></c><c/></w:a>", true);
  std::vector<std::pair<std::string, std::string>> vus;
  while (true) {
    auto e = l.suivant();
    ASSERT_TRUE(e) << e.error();
    if (e->genre == GenreXml::FinDocument) break;
    // Closing events are skipped; names are copied into strings because e ends with each turn of
    // the loop.
    if (e->genre == GenreXml::Debut || e->genre == GenreXml::Vide)
      vus.emplace_back(std::string(e->nom), std::string(e->espace_noms));
  }
  const std::vector<std::pair<std::string, std::string>> attendu = {
      {"w:a", "urn:w"}, {"w:b", "urn:w"}, {"c", "urn:d"}, {"x:e", ""}, {"c", ""}};
  EXPECT_EQ(vus, attendu);
}

}  // namespace

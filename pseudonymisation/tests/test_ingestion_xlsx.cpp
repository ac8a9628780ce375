#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ingestion/empreinte.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/plafond.hpp"
#include "ingestion/xlsx.hpp"
#include "regex_fr.hpp"
#include "test_ingestion_outils.hpp"

namespace pseudonymisation::ingestion {
namespace {

using modele::ColonneInventoriee;

std::string chemin_gabarit(const std::string& nom) { return std::string(PSEUDO_FIXTURES) + "/tabulaire/" + nom; }

constexpr const char* kNsFeuille = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kNsRelations = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

struct FeuilleEssai {
  std::string nom;
  std::string cellules;  // contenu de sheetData
};

// Classeur minimal : feuilles dans l'ordre, chaînes partagées facultatives.
std::vector<std::pair<std::string, std::string>> membres_classeur(const std::vector<FeuilleEssai>& feuilles,
                                                                  const std::string& chaines = "") {
  std::string classeur = std::string("<?xml version=\"1.0\"?><workbook xmlns=\"") + kNsFeuille + "\" xmlns:r=\"" +
                         kNsRelations + "\"><sheets>";
  std::string relations =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdS\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "sharedStrings\" Target=\"sharedStrings.xml\"/>";
  std::vector<std::pair<std::string, std::string>> membres = {
      {"_rels/.rels",
       "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
       "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"}};
  for (std::size_t i = 0; i < feuilles.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    classeur += "<sheet name=\"" + feuilles[i].nom + "\" sheetId=\"" + n + "\" r:id=\"rId" + n + "\"/>";
    relations += "<Relationship Id=\"rId" + n +
                 "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                 "Target=\"/xl/worksheets/sheet" + n + ".xml\"/>";
    membres.emplace_back("xl/worksheets/sheet" + n + ".xml", std::string("<worksheet xmlns=\"") + kNsFeuille +
                                                                 "\"><sheetData>" + feuilles[i].cellules +
                                                                 "</sheetData></worksheet>");
  }
  membres.emplace_back("xl/workbook.xml", classeur + "</sheets></workbook>");
  membres.emplace_back("xl/_rels/workbook.xml.rels", relations + "</Relationships>");
  if (!chaines.empty())
    membres.emplace_back("xl/sharedStrings.xml", std::string("<sst xmlns=\"") + kNsFeuille + "\">" + chaines + "</sst>");
  return membres;
}

std::string classeur(const std::vector<FeuilleEssai>& feuilles, const std::string& chaines = "") {
  return essais::archive_zip(membres_classeur(feuilles, chaines));
}

const std::string kTexteClients =
    "Nom : Dupont\nPrénom : Jean\nTéléphone portable : 06 12 34 56 78\nVille : Lyon, France\n"
    "Date de naissance : 12/03/1961\nRemarque : client \"fidèle\"; à relancer\n\n"
    "Nom : Lefèvre\nPrénom : Hélène\nTéléphone portable : 07 98 76 54 32\nVille : Saint-Étienne\n"
    "Date de naissance : 01/02/1975\nRemarque : Rappeler\nlundi\n\n"
    "Nom : Œuvray\nPrénom : Zoé\nVille : Paris";

TEST(SourceXlsx, GabaritLibreOffice) {
  const std::string chemin = chemin_gabarit("classeur.xlsx");
  auto e = extraire_chemin(chemin);
  ASSERT_TRUE(e) << e.error().affichage();
  EXPECT_EQ(e->format, modele::FormatSource::xlsx);
  EXPECT_EQ(e->empreinte, empreinte_sha256(essais::lire_fichier(chemin)));
  // La feuille Vide ne donne rien ; Mesures, masquée, commence en C3. Calc
  // enregistre les booléens comme des nombres ; la date se lit comme Calc la
  // montre.
  EXPECT_EQ(e->texte, kTexteClients +
                          "\n\nCode : A1\nMontant : 1234.5\nÉchéance : 01/01/2024\nActif : 1\nRatio : #DIV/0!\n"
                          "Libellé : Société Alpha\n\n"
                          "Code : B2\nMontant : -3.25\nÉchéance : 01/01/2024 12:00\nActif : 0\nRatio : 0.1\nLibellé : 42");
  EXPECT_EQ(e->segments.size(), 27u);
  EXPECT_EQ(e->segments[15].libelle, "Code");
  EXPECT_EQ(e->segments[15].ordre, 15u);
  EXPECT_EQ(e->colonnes, (std::vector<ColonneInventoriee>{
                             {0, 0, "Nom", true, true},
                             {0, 1, "Prénom", true, true},
                             {0, 2, "Téléphone portable", true, true},
                             {0, 3, "Ville", false, true},
                             {0, 4, "Date de naissance", true, true},
                             {0, 5, "Remarque", false, true},
                             {1, 0, "Code", false, true},
                             {1, 1, "Montant", false, true},
                             {1, 2, "Échéance", false, true},
                             {1, 3, "Actif", false, true},
                             {1, 4, "Ratio", false, true},
                             {1, 5, "Libellé", false, true},
                         }));
}

// Gabarit de Calc : des téléphones, un SIREN et un code postal rangés en
// nombres sous un format qui complète de zéros. Lus tels que la feuille les
// montre, les deux téléphones sont des numéros pour la détection ; le même
// nombre sans format, lu « 612345678 », n'en est pas un : c'était la fuite.
TEST(SourceXlsx, GabaritLibreOfficeNombresAZerosDeTete) {
  auto e = extraire_chemin(chemin_gabarit("telephones.xlsx"));
  ASSERT_TRUE(e) << e.error().affichage();
  EXPECT_EQ(e->texte,
            "Nom : Lucie Garnier\nPortable : 0612345678\nFixe : 04 78 42 17 93\nSIREN : 012345678\n"
            "Code postal : 01500\nMontant : 1234.5\nÉchéance : 01/01/2024\nSans format : 612345678");
  const auto telephones = [](std::string_view ligne) {
    std::size_t n = 0;
    for (const auto& d : regex_fr::detecter(ligne).first) n += d.nature == regex_fr::NatureMotif::Telephone;
    return n;
  };
  EXPECT_EQ(telephones("Portable : 0612345678"), 1u);
  EXPECT_EQ(telephones("Fixe : 04 78 42 17 93"), 1u);
  EXPECT_EQ(telephones("Sans format : 612345678"), 0u);
}

// Gabarit de Calc : des numéros rangés en nombres sans aucun format. Sous
// un en-tête qui nomme un téléphone, un fax, un SIRET ou un SIREN, ils se
// lisent comme tels, zéro de tête rendu ; le même nombre sous « Effectif »
// reste un nombre.
TEST(SourceXlsx, GabaritLibreOfficeNumerosSousUnEnTeteQuiLesNomme) {
  auto e = extraire_chemin(chemin_gabarit("annuaire.xlsx"));
  ASSERT_TRUE(e) << e.error().affichage();
  EXPECT_EQ(e->texte,
            "Nom : Paul Renaud\nTéléphone : 0639984402\nFax : 0478421793\nSIRET : 73282932000074\n"
            "SIREN : 012345678\nEffectif : 639984402");
  std::size_t telephones = 0;
  for (const auto& d : regex_fr::detecter(e->texte).first) telephones += d.nature == regex_fr::NatureMotif::Telephone;
  EXPECT_EQ(telephones, 2u);
}

TEST(SourceXlsx, ValeursDesCellules) {
  const std::string chaines =
      "<si><t>Dupont</t></si>"
      "<si><r><t>Hé</t></r><r><rPr><b/></rPr><t xml:space=\"preserve\">lène </t></r><rPh><t>ヘレン</t></rPh></si>"
      "<si/>"
      "<si><t>ligne_x000D_\nsuite _x005F_x0041_ &amp; &#233;</t></si>";
  const std::string cellules =
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c><c r=\"C1\" t=\"s\"><v>2</v></c>"
      "<c r=\"D1\" t=\"s\"><v>3</v></c>"
      "<c r=\"E1\" t=\"inlineStr\"><is><r><t>Mar</t></r><r><t>tin</t></r></is></c>"
      "<c r=\"F1\" t=\"str\"><f>A1&amp;\"x\"</f><v>Dupontx</v></c>"
      "<c r=\"G1\" t=\"b\"><v>1</v></c><c r=\"H1\" t=\"b\"><v>0</v></c>"
      "<c r=\"I1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c><c r=\"J1\" t=\"e\"><v>#N/A</v></c>"
      "<c r=\"K1\" t=\"d\"><v>2024-01-01T12:00:00</v></c>"
      "<c r=\"L1\"><v>45292</v></c><c r=\"M1\" s=\"3\"><v>45292.5</v></c><c r=\"N1\" t=\"n\"><v>1E-3</v></c>"
      "<c r=\"O1\"><v>1.0</v></c><c r=\"P1\"><v>-0.5</v></c><c r=\"Q1\"><v>1.2345678901234568E+20</v></c>"
      "<c r=\"R1\"><v>0.30000000000000004</v></c><c r=\"S1\" s=\"4\"/><c r=\"T1\"><v>7</v></c>"
      "</row>";
  auto tables = tables_depuis_xlsx(classeur({{"F", cellules}}, chaines));
  ASSERT_TRUE(tables) << tables.error().affichage();
  ASSERT_EQ(tables->size(), 1u);
  const TableExtraite& t = tables->front();
  EXPECT_TRUE(t.entetes.empty());  // des cases vides et des nombres
  ASSERT_EQ(t.lignes.size(), 1u);
  EXPECT_EQ(t.lignes[0], (LigneTableau{"Dupont", "Hélène ", "", "ligne\r\nsuite _x0041_ & é", "Martin", "Dupontx",
                                       "true", "false", "#DIV/0!", "#N/A", "2024-01-01T12:00:00", "45292", "45292.5",
                                       "0.001", "1", "-0.5", "123456789012345680000", "0.30000000000000004", "",
                                       "7"}));
}

// Un entier écrit en toutes lettres au-delà de 2^53 se lit tel qu'écrit
// (fuite fermée : arrondi par un double, un numéro long changeait de
// chiffres et échappait à la détection) ; en deçà, la règle des nombres.
TEST(SourceXlsx, EntierAuDelaDeDeuxPuissance53TelQuEcrit) {
  const struct {
    const char* v;
    const char* attendu;
  } cas[] = {
      {"9007199254740992", "9007199254740992"},    // 2^53 : un double le tient
      {"9007199254740993", "9007199254740993"},    // un double l'arrondirait à ...992
      {"185057800608491", "185057800608491"},
      {"12345678901234567890", "12345678901234567890"},
      {"-12345678901234567890", "-12345678901234567890"},
      {"0012345678901234567", "12345678901234567"},
      {"1.2345678901234568E+20", "123456789012345680000"},
  };
  std::string cellules = "<row r=\"1\">";
  char colonne = 'A';
  for (const auto& c : cas) cellules += std::string("<c r=\"") + colonne++ + "1\"><v>" + c.v + "</v></c>";
  cellules += "</row>";
  auto tables = tables_depuis_xlsx(classeur({{"F", cellules}}, ""));
  ASSERT_TRUE(tables) << tables.error().affichage();
  ASSERT_EQ(tables->front().lignes.size(), 1u);
  for (std::size_t k = 0; k < std::size(cas); ++k) EXPECT_EQ(tables->front().lignes[0][k], cas[k].attendu) << cas[k].v;
}

// Un nombre dont le format complète de zéros se lit tel que la feuille le
// montre. Chaque cas dit la fuite fermée : lu « 612345678 », un téléphone
// rangé en nombre n'était plus un numéro pour la détection et partait en
// clair. Les autres formats gardent la lecture du nombre.
TEST(SourceXlsx, FormatQuiCompleteDeZerosCommeLaFeuilleLeMontre) {
  const struct {
    const char* format;  // formatCode, tel qu'écrit dans l'attribut
    const char* v;
    const char* attendu;
  } cas[] = {
      // téléphone rangé en nombre : zéro de tête rendu, le numéro redevient un numéro
      {"0000000000", "612345678", "0612345678"},
      {"00 00 00 00 00", "478421793", "04 78 42 17 93"},
      {"00\\ 00\\ 00\\ 00\\ 00", "478421793", "04 78 42 17 93"},
      {"00&quot; &quot;00&quot; &quot;00&quot; &quot;00&quot; &quot;00", "478421793", "04 78 42 17 93"},
      {"[$-40C]0000000000", "612345678", "0612345678"},
      {"(00) 00-00-00-00", "612345678", "(06) 12-34-56-78"},
      // « # » après le zéro de tête : une place de chiffre comme les autres
      {"0# ## ## ## ##", "639984402", "06 39 98 44 02"},
      {"0#########", "639984402", "0639984402"},
      {"0# ## ##", "12345678", "1234 56 78"},
      {"0000000000", "6.12345678E8", "0612345678"},
      // SIREN et code postal à zéro de tête
      {"000000000", "12345678", "012345678"},
      {"00000", "1500", "01500"},
      // plus de chiffres que de zéros : le premier zéro prend le surplus
      {"00 00", "123456", "1234 56"},
      // au-delà de 2^53, les chiffres écrits
      {"00000000000000000000", "12345678901234567", "00012345678901234567"},
      // ce qui n'est pas un entier positif reste le nombre
      {"0000000000;-0000000000", "-612345678", "-612345678"},
      {"0000000000", "612345678.5", "612345678.5"},
      {"00000;;&quot;néant&quot;", "0", "0"},
      // formats qui ne complètent pas de zéros : lecture du nombre
      {"0", "5", "5"},
      {"# ##0", "1234", "1234"},
      {"## ## ## ## ##", "612345678", "612345678"},  // sans zéro de tête : un nombre
      {"0.00", "12", "12"},
      {"0000%", "12", "12"},
      {"DD/MM/YYYY", "45292", "01/01/2024"},  // une date : le texte que la feuille montre
      {"@", "612345678", "612345678"},
      {"[RED]0000000000", "612345678", "612345678"},
      // au-delà de 32 zéros ou de 32 octets écrits, pas un format de numéro
      {"000000000000000000000000000000000", "5", "5"},
      {"00&quot;xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx&quot;", "5", "5"},
  };
  std::string formats;
  std::string xfs = "<xf numFmtId=\"0\"/>";
  std::string cellules = "<row r=\"1\">";
  for (std::size_t k = 0; k < std::size(cas); ++k) {
    const std::string id = std::to_string(164 + k);
    formats += "<numFmt numFmtId=\"" + id + "\" formatCode=\"" + cas[k].format + "\"/>";
    xfs += "<xf numFmtId=\"" + id + "\" applyNumberFormat=\"1\"/>";
    cellules += "<c r=\"A" + std::to_string(k + 1) + "\" s=\"" + std::to_string(k + 1) + "\"><v>" + cas[k].v +
                "</v></c>";
    cellules += k + 1 < std::size(cas) ? "</row><row r=\"" + std::to_string(k + 2) + "\">" : "";
  }
  // Au-delà de cellXfs, ou sans style : le style 0.
  cellules += "</row><row><c s=\"999\"><v>612345678</v></c></row><row><c><v>612345678</v></c></row>";
  const std::string styles = std::string("<styleSheet xmlns=\"") + kNsFeuille + "\"><numFmts>" + formats +
                             "</numFmts><cellStyleXfs><xf numFmtId=\"164\"/></cellStyleXfs><cellXfs>" + xfs +
                             "</cellXfs></styleSheet>";
  auto membres = membres_classeur({{"F", cellules}});
  membres.emplace_back("xl/styles.xml", styles);
  auto tables = tables_depuis_xlsx(essais::archive_zip(membres));
  ASSERT_TRUE(tables) << tables.error().affichage();
  const auto& lignes = tables->front().lignes;
  ASSERT_EQ(lignes.size(), std::size(cas) + 2);
  for (std::size_t k = 0; k < std::size(cas); ++k) EXPECT_EQ(lignes[k][0], cas[k].attendu) << cas[k].format;
  EXPECT_EQ(lignes[std::size(cas)][0], "612345678");
  EXPECT_EQ(lignes[std::size(cas) + 1][0], "612345678");

  // Des styles illisibles refusent le classeur plutôt que de lire sans eux.
  membres.back().second = "<styleSheet><cellXfs></styleSheet>";
  auto r = tables_depuis_xlsx(essais::archive_zip(membres));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("classeur xlsx : xl/styles.xml : ")) << r.error().detail;
}

// Une cellule de date ou d'heure (un nombre sous un format de date) se lit
// comme la feuille la montre : lue « 38233 », la copie ne disait plus ce que
// disait la source (« Date d'entrée : 38233 »). Chaque ligne : le calendrier
// du classeur (attributs de workbookPr), le format (code propre, ou numéro
// prédéfini sans code), la valeur et le texte montré.
TEST(SourceXlsx, DatesEtHeuresCommeLaFeuilleLesMontre) {
  const struct {
    const char* calendrier;
    const char* format;  // formatCode ; vide : `predefini`
    int predefini;
    const char* v;
    const char* attendu;
  } cas[] = {
      // les formats français de Calc
      {"", "[$-40C]dd/mm/yyyy", 0, "38233", "03/09/2004"},
      {"", "[$-40C]d\\ mmmm\\ yyyy", 0, "45351", "29 février 2024"},
      {"", "[$-40C]hh:mm", 0, "0.604166666666667", "14:30"},
      {"", "[$-40C]dd/mm/yyyy\\ hh:mm", 0, "45992.3368055556", "01/12/2025 08:05"},
      {"", "dd/mm/yyyy;@", 0, "38233", "03/09/2004"},
      // noms de jours et de mois, minutes et mois, heures sur douze ou écoulées
      {"", "dddd d mmmm yyyy", 0, "45351", "jeudi 29 février 2024"},
      {"", "ddd d mmm yy", 0, "45139", "mar. 1 août 23"},
      {"", "mmmmm", 0, "45351", "f"},
      {"", "hh&quot;h&quot;mm", 0, "0.604166666666667", "14h30"},
      {"", "h:mm AM/PM", 0, "0.75", "6:00 PM"},
      {"", "[h]:mm", 0, "1.5", "36:00"},
      {"", "mm:ss", 0, "0.000694444444444444", "01:00"},
      {"", "hh:mm:ss", 0, "0.99999999", "00:00:00"},
      {"", "ss.00", 0, "0.0000115740740740741", "01,00"},
      // formats prédéfinis, sans code dans le classeur
      {"", "", 14, "38233", "03/09/2004"},
      {"", "", 20, "0.604166666666667", "14:30"},
      {"", "", 22, "38233.604166666667", "03/09/2004 14:30"},
      // le calendrier 1900 et son 29 février, 1900 sans lui, 1904
      {"", "yyyy-mm-dd", 0, "1", "1900-01-01"},
      {"", "yyyy-mm-dd", 0, "60", "1900-02-29"},
      {"", "yyyy-mm-dd", 0, "61", "1900-03-01"},
      {"dateCompatibility=\"false\"", "dd/mm/yyyy", 0, "16", "15/01/1900"},
      {"dateCompatibility=\"false\"", "dd/mm/yyyy", 0, "60", "28/02/1900"},
      {"date1904=\"1\"", "dd/mm/yyyy", 0, "0", "01/01/1904"},
      {"dateCompatibility=\"true\" date1904=\"true\"", "dd/mm/yyyy", 0, "36771", "03/09/2004"},
      {"date1904=\"true\"", "dd/mm/yyyy", 0, "-1446", "15/01/1900"},
      // ce qu'aucune feuille ne montre comme date reste le nombre
      {"", "dd/mm/yyyy", 0, "-1", "-1"},
      {"", "dd/mm/yyyy", 0, "2958466", "2958466"},
      {"", "dd/mm/yyyy", 0, "abc", "abc"},
      // des formats qui ne sont pas des dates
      {"", "[$€-40C] #,##0.00", 0, "12", "12"},
      {"", "0.00E+00", 0, "12", "12"},
      {"", "&quot;jour&quot; 0", 0, "12", "12"},
      {"", "", 2, "12", "12"},
      {"", "General", 0, "12", "12"},
      {"", "GENERAL", 0, "45292", "45292"},
  };
  for (const auto& c : cas) {
    const bool propre = *c.format != '\0';
    const std::string id = propre ? "164" : std::to_string(c.predefini);
    const std::string styles = std::string("<styleSheet xmlns=\"") + kNsFeuille + "\">" +
                               (propre ? "<numFmts><numFmt numFmtId=\"164\" formatCode=\"" + std::string(c.format) +
                                             "\"/></numFmts>"
                                       : "") +
                               "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"" + id + "\"/></cellXfs></styleSheet>";
    // Une ligne d'en-tête, puis la cellule.
    auto membres = membres_classeur({{"F", std::string("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Valeur</t>"
                                                       "</is></c></row><row r=\"2\"><c r=\"A2\" s=\"1\"") +
                                               (std::string_view(c.v) == "abc" ? " t=\"str\"" : "") + "><v>" + c.v +
                                               "</v></c></row>"}});
    for (auto& [nom, contenu] : membres) {
      if (nom == "xl/workbook.xml") {
        contenu.replace(contenu.find("<sheets>"), 0, std::string("<workbookPr ") + c.calendrier + "/>");
      }
    }
    membres.emplace_back("xl/styles.xml", styles);
    auto tables = tables_depuis_xlsx(essais::archive_zip(membres));
    ASSERT_TRUE(tables) << tables.error().affichage();
    ASSERT_EQ(tables->front().lignes.size(), 1u) << c.format;
    EXPECT_EQ(tables->front().lignes[0][0], c.attendu) << c.calendrier << " " << c.format << c.predefini << " " << c.v;
  }
}

// Gabarits de Calc aux formats français courants, dans les calendriers
// 1900 et 1904 : chaque ligne lue porte le texte que Calc montre de la
// feuille (dates_vues.csv, écrit par Calc lui-même).
TEST(SourceXlsx, GabaritsLibreOfficeDatesTellesQueCalcLesMontre) {
  const std::string vues = essais::lire_fichier(chemin_gabarit("dates_vues.csv"));
  std::vector<std::vector<std::string>> attendues;
  std::size_t debut = 0;
  while (debut < vues.size()) {
    std::size_t fin = vues.find('\n', debut);
    if (fin == std::string::npos) fin = vues.size();
    std::vector<std::string> champs;
    std::string_view ligne(vues.data() + debut, fin - debut);
    for (std::size_t p = 0;;) {
      const std::size_t q = ligne.find(';', p);
      champs.emplace_back(ligne.substr(p, q == std::string_view::npos ? std::string_view::npos : q - p));
      if (q == std::string_view::npos) break;
      p = q + 1;
    }
    attendues.push_back(std::move(champs));
    debut = fin + 1;
  }
  ASSERT_EQ(attendues.size(), 3u);
  for (const char* gabarit : {"dates.xlsx", "dates_1904.xlsx"}) {
    auto tables = tables_depuis_xlsx(essais::lire_fichier(chemin_gabarit(gabarit)));
    ASSERT_TRUE(tables) << tables.error().affichage();
    const TableExtraite& t = tables->front();
    EXPECT_EQ(t.entetes, attendues[0]) << gabarit;
    ASSERT_EQ(t.lignes.size(), 2u) << gabarit;
    EXPECT_EQ(t.lignes[0], attendues[1]) << gabarit;
    EXPECT_EQ(t.lignes[1], attendues[2]) << gabarit;
  }
}

TEST(SourceXlsx, NombresEnNotationDecimaleLaPlusCourte) {
  const std::pair<double, std::string> cas[] = {
      {45292, "45292"}, {0.5, "0.5"},       {-3.25, "-3.25"}, {45292.5, "45292.5"},
      {0.1, "0.1"},     {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}, {-42, "-42"},
      {1.2345678901234568e20, "123456789012345680000"}, {0.30000000000000004, "0.30000000000000004"},
      {0, "0"}, {123.456, "123.456"},
  };
  for (const auto& [valeur, texte] : cas) EXPECT_EQ(ecrire_nombre(valeur), texte);
  EXPECT_EQ(ecrire_nombre(5e-324), "0." + std::string(323, '0') + "5");
  EXPECT_EQ(ecrire_nombre(-1.7976931348623157e308), "-17976931348623157" + std::string(292, '0'));
}

TEST(SourceXlsx, PlageUtiliseeEtCellulesSansReference) {
  // Données dès C3 ; lignes et cellules sans « r » suivent les précédentes.
  const std::string cellules =
      "<row r=\"2\"><c r=\"A2\" s=\"1\"/></row>"
      "<row r=\"3\"><c r=\"C3\" t=\"inlineStr\"><is><t>Nom</t></is></c>"
      "<c t=\"inlineStr\"><is><t>Ville</t></is></c></row>"
      "<row><c r=\"C4\" t=\"inlineStr\"><is><t>Dupont</t></is></c><c><v>69</v></c></row>"
      "<row r=\"6\"><c r=\"E6\" t=\"inlineStr\"><is><t>x</t></is></c></row>";
  auto tables = tables_depuis_xlsx(classeur({{"F", cellules}}));
  ASSERT_TRUE(tables) << tables.error().affichage();
  const TableExtraite& t = tables->front();
  // E6 élargit la plage : la première ligne a une case vide, ce n'est pas un en-tête.
  EXPECT_TRUE(t.entetes.empty());
  ASSERT_EQ(t.lignes.size(), 4u);
  EXPECT_EQ(t.lignes[0], (LigneTableau{"Nom", "Ville", ""}));
  EXPECT_EQ(t.lignes[1], (LigneTableau{"Dupont", "69"}));
  EXPECT_TRUE(t.lignes[2].empty());
  EXPECT_EQ(t.lignes[3], (LigneTableau{"", "", "x"}));

  auto e = extraire_octets(classeur({{"F", cellules}}), modele::FormatSource::xlsx);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->texte, "colonne_1 : Nom\ncolonne_2 : Ville\n\ncolonne_1 : Dupont\ncolonne_2 : 69\n\ncolonne_3 : x");
  EXPECT_EQ(e->colonnes.size(), 3u);
}

TEST(SourceXlsx, PlageImmenseSansMaterialiserLaGrille) {
  const std::string cellules =
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>a</t></is></c></row>"
      "<row r=\"1048576\"><c r=\"XFD1048576\" t=\"inlineStr\"><is><t>z</t></is></c></row>";
  auto e = extraire_octets(classeur({{"F", cellules}}), modele::FormatSource::xlsx);
  ASSERT_TRUE(e) << e.error().affichage();
  EXPECT_EQ(e->texte, "colonne_1 : a\n\ncolonne_16384 : z");
  EXPECT_EQ(e->colonnes.size(), 16384u);
}

TEST(SourceXlsx, FeuillesVidesPasseesOuRefusees) {
  const std::string donnees = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Nom</t></is></c></row>"
                              "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>Dupont</t></is></c></row>";
  const std::string blanches = "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>  </t></is></c>"
                               "<c r=\"B1\" s=\"2\"/><c r=\"C1\" t=\"str\"><v></v></c></row>";
  auto tables = tables_depuis_xlsx(classeur({{"Vide", ""}, {"Blanche", blanches}, {"Données", donnees}}));
  ASSERT_TRUE(tables);
  ASSERT_EQ(tables->size(), 1u);
  EXPECT_EQ(tables->front().entetes, std::vector<std::string>{"Nom"});

  for (const auto& feuilles : {std::vector<FeuilleEssai>{{"Vide", ""}, {"Blanche", blanches}},
                               std::vector<FeuilleEssai>{}}) {
    auto r = tables_depuis_xlsx(classeur(feuilles));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), Erreur::lecture_source("xlsx sans feuille non vide"));
  }
}

TEST(SourceXlsx, EchecsNommantLeClasseurOuLaFeuille) {
  const std::string ok = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
  auto sans_feuille_xml = membres_classeur({{"Perdue", ok}});
  sans_feuille_xml.erase(sans_feuille_xml.begin() + 1);  // xl/worksheets/sheet1.xml
  auto sans_classeur = membres_classeur({{"F", ok}});
  std::erase_if(sans_classeur, [](const auto& m) { return m.first == "xl/workbook.xml"; });

  struct Cas {
    std::string octets;
    std::string debut;
  };
  const Cas cas[] = {
      {"pas une archive", "classeur xlsx : "},
      {essais::archive_zip({{"autre.txt", "x"}}), "classeur xlsx : xl/workbook.xml absent"},
      {essais::archive_zip(sans_classeur), "classeur xlsx : xl/workbook.xml absent"},
      {essais::archive_zip(sans_feuille_xml), "feuille xlsx « Perdue » : membre « xl/worksheets/sheet1.xml » absent"},
      {classeur({{"Abîmée", "<row><c r=\"A1\"><v>1</v></row>"}}), "feuille xlsx « Abîmée » : "},
      {classeur({{"F", "<row><c r=\"A0\"><v>1</v></c></row>"}}), "feuille xlsx « F » : référence de cellule invalide « A0 »"},
      {classeur({{"F", "<row><c r=\"XFE1\"><v>1</v></c></row>"}}), "feuille xlsx « F » : référence de cellule invalide"},
      {classeur({{"F", "<row r=\"1048577\"/>"}}), "feuille xlsx « F » : numéro de ligne invalide"},
      {classeur({{"F", "<row><c r=\"A1\" t=\"s\"><v>3</v></c></row>"}}, "<si><t>a</t></si>"),
       "feuille xlsx « F » : chaîne partagée 3 absente (le classeur en compte 1)"},
      {classeur({{"F", "<row><c r=\"A1\"><v>douze</v></c></row>"}}), "feuille xlsx « F » : nombre illisible « douze »"},
      {classeur({{"F", "<row><c r=\"A1\" t=\"b\"><v>2</v></c></row>"}}), "feuille xlsx « F » : booléen illisible « 2 »"},
      {classeur({{"F", ok}}, "<si><t>a</si>"), "classeur xlsx : xl/sharedStrings.xml : "},
  };
  for (const Cas& c : cas) {
    auto r = extraire_octets(c.octets, modele::FormatSource::xlsx);
    ASSERT_FALSE(r) << c.debut;
    EXPECT_EQ(r.error().espece, Erreur::Espece::LectureSource);
    EXPECT_TRUE(r.error().detail.starts_with(c.debut)) << r.error().detail;
  }
}

// Les membres lus par le classeur sont plafonnés, chacun et tous ensemble :
// une bombe dans les chaînes partagées ou dans une feuille est refusée.
TEST(SourceXlsx, BombeDeDecompressionRefusee) {
  const std::string bombe(PLAFOND_OCTETS + 1, ' ');
  const std::string attendu = " : plus de 134217728 octets décompressés — fichier refusé (bombe de décompression probable)";
  auto membres = membres_classeur({{"F", "<row><c r=\"A1\"><v>1</v></c></row>"}});
  membres.emplace_back("xl/sharedStrings.xml", bombe);
  auto r = extraire_octets(essais::archive_zip(membres), modele::FormatSource::xlsx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Erreur::lecture_source("xl/sharedStrings.xml" + attendu));

  // Deux feuilles qui, ensemble seulement, dépassent le plafond.
  const std::string moitie(PLAFOND_OCTETS / 2 + 1, ' ');
  r = extraire_octets(classeur({{"Un", moitie}, {"Deux", moitie}}), modele::FormatSource::xlsx);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Erreur::lecture_source("xl/worksheets/sheet2.xml" + attendu));
}

}  // namespace
}  // namespace pseudonymisation::ingestion

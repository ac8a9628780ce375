/*
 * Follows CSV input from raw bytes to extracted text. The delimiter is guessed from the first
 * lines, the text is split into records, and each non-empty cell is then written as "column :
 * value" with a segment that locates it. The first tests take the delimiter and record steps
 * alone; the SourceCsv tests run the whole chain, including decoding, column filtering and
 * sensitivity marks. Failures come back as error values, whose exact message is checked.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingestion/csv.hpp"
#include "ingestion/empreinte.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/normalisation.hpp"
#include "test_ingestion_outils.hpp"

namespace pseudonymisation::ingestion {
namespace {

using modele::ColonneInventoriee;

std::string chemin_gabarit(const std::string& nom) { return std::string(PSEUDO_FIXTURES) + "/tabulaire/" + nom; }

TEST(DetecterDelimiteur, ScoreParEffectifPuisModePuisOrdre) {
  struct Cas {
    std::string texte;
    char attendu;
  };
  // A candidate's first score is the number of lines that share its most frequent field count. In
  // the third case ";" has two such lines and "," only one, so ";" wins although the "," line is
  // wider. Text with no candidate in it falls back to ",".
  const Cas cas[] = {
      {"a;b;c\nd;e;f\ng,h", ';'},
      {"a;b\nc,d", ';'},              // égalité parfaite : le premier candidat
      {"a;b\nc;d\ne,f,g,h", ';'},     // l'effectif avant le mode
      {"a,b,c\nd,e,f\ng;h", ','},
      {"a\tb\tc\nd\te\tf", '\t'},
      {"a|b\nc|d\ne;f", '|'},
      {"une seule colonne\nsans séparateur", ','},
      {"", ','},
      {"  \n\t\n", ','},
      {"\"x;y\",3\n\"z;w\",4", ','},  // le « ; » est entre guillemets
      {"a;b\r\nc;d\r\n", ';'},
      // Mode : à effectif égal, la plus grande valeur ; « ; » (2, 4) bat « | » (2, 3).
      {"a;b\nc;d\ne;f;g;h\ni;j;k;l\nm|n|o\np|q|r", ';'},
  };
  for (const Cas& c : cas) EXPECT_EQ(detecter_delimiteur(c.texte), c.attendu) << c.texte;
}

TEST(DetecterDelimiteur, VingtPremieresLignesNonBlanches) {
  // Vingt lignes à « , » (les lignes blanches ne comptent pas), puis trente à « ; ».
  std::string texte;
  // Adds one counted line and two blank ones each time. If the sample were not limited to twenty
  // lines, the thirty ";" lines that follow would win.
  for (int i = 0; i < 20; ++i) texte += "a,b\n\n   \n";
  for (int i = 0; i < 30; ++i) texte += "a;b;c\n";
  EXPECT_EQ(detecter_delimiteur(texte), ',');
  // The new first line pushes one "," line out of the sample, leaving nineteen against one.
  texte = "x;y;z\n" + texte;
  EXPECT_EQ(detecter_delimiteur(texte), ',');
}

TEST(EnregistrementsCsv, DialecteDuLecteur) {
  struct Cas {
    std::string texte;
    std::vector<LigneTableau> attendu;
  };
  // A line holding only a pair of quotes is a record with one empty field, unlike a blank line,
  // which is skipped.
  const Cas cas[] = {
      {"a;b\nc;d", {{"a", "b"}, {"c", "d"}}},
      {"a;b\r\nc;d\r\n", {{"a", "b"}, {"c", "d"}}},
      {"a;b\rc;d\r", {{"a", "b"}, {"c", "d"}}},
      {"\n\n a ; b \n\r\n\nc\n", {{" a ", " b "}, {"c"}}},  // pas de rognage, lignes vides sautées
      {"a;b;c\nd\ne;f", {{"a", "b", "c"}, {"d"}, {"e", "f"}}},
      {"\"Dupont; fils\";\"dit \"\"Jo\"\"\"", {{"Dupont; fils", "dit \"Jo\""}}},
      {"\"Rappeler\r\nlundi\";x\ny", {{"Rappeler\r\nlundi", "x"}, {"y"}}},
      {"a;;\n;", {{"a", "", ""}, {"", ""}}},
      {"\"\"\n\"\";\"\"", {{""}, {"", ""}}},
      {"ab\"c;d", {{"ab\"c", "d"}}},          // guillemet au milieu : littéral
      {"\"ab\"cd;e", {{"abcd", "e"}}},         // après le guillemet fermant : suite du champ
      {"\"non fermé;x\ny", {{"non fermé;x\ny"}}},  // court jusqu'à la fin
      {"", {}},
  };
  for (const Cas& c : cas) EXPECT_EQ(enregistrements_csv(c.texte, ';'), c.attendu) << c.texte;
}

TEST(EnregistrementsCsv, LargeurBornee) {
  // One separator fewer than the limit makes exactly the maximum number of fields.
  const std::string large(CHAMPS_CSV_MAX - 1, ';');
  auto lignes = enregistrements_csv("a\n" + large + "\n", ';');
  ASSERT_TRUE(lignes);
  EXPECT_EQ((*lignes)[1].size(), CHAMPS_CSV_MAX);
  // Un champ de plus : refus, sans tenter de bâtir des millions de colonnes.
  auto e = extraire_octets("a\n" + large + ";\n", modele::FormatSource::csv);
  ASSERT_FALSE(e);
  // Records are numbered from 1 in the message, and the limit is spelled out, so changing the
  // constant means changing this text too.
  EXPECT_EQ(e.error(), Erreur::lecture_source("ligne csv : enregistrement 2 : plus de 16384 champs"));
}

// Les quatre exports de la feuille Clients faits par LibreOffice Calc.
const std::string kTexteClients =
    "Nom : Dupont\nPrénom : Jean\nTéléphone portable : 06 12 34 56 78\nVille : Lyon, France\n"
    "Date de naissance : 12/03/1961\nRemarque : client \"fidèle\"; à relancer\n\n"
    "Nom : Lefèvre\nPrénom : Hélène\nTéléphone portable : 07 98 76 54 32\nVille : Saint-Étienne\n"
    "Date de naissance : 01/02/1975\nRemarque : Rappeler\nlundi\n\n"
    "Nom : Œuvray\nPrénom : Zoé\nVille : Paris";

// The first flag is true for the columns that the identifier filter targets; the second stays true
// because no filter is applied here.
const std::vector<ColonneInventoriee> kColonnesClients = {
    {0, 0, "Nom", true, true},   {0, 1, "Prénom", true, true},
    {0, 2, "Téléphone portable", true, true}, {0, 3, "Ville", false, true},
    {0, 4, "Date de naissance", true, true}, {0, 5, "Remarque", false, true},
};

TEST(SourceCsv, GabaritsLibreOfficeDansTousLesCodages) {
  for (const char* nom : {"clients_utf8_pointvirgule.csv", "clients_utf8_virgule.csv", "clients_utf16.csv",
                          "clients_cp1252.csv"}) {
    SCOPED_TRACE(nom);
    const std::string chemin = chemin_gabarit(nom);
    auto e = extraire_chemin(chemin);
    ASSERT_TRUE(e) << e.error().affichage();
    EXPECT_EQ(e->format, modele::FormatSource::csv);
    // The fingerprint covers the raw file bytes, not the decoded text, so it is recomputed for
    // each file while the text must be identical for the four encodings.
    EXPECT_EQ(e->empreinte, empreinte_sha256(essais::lire_fichier(chemin)));
    EXPECT_EQ(e->texte, kTexteClients);
    EXPECT_EQ(e->colonnes, kColonnesClients);
    // Six cells for each of the first two clients and three for the last, whose empty cells
    // produce no segment.
    ASSERT_EQ(e->segments.size(), 15u);
    const std::vector<std::string> libelles_attendus = {"Nom", "Prénom", "Téléphone portable", "Ville",
                                                        "Date de naissance", "Remarque"};
    for (std::size_t i = 0; i < e->segments.size(); ++i) {
      const auto& s = e->segments[i];
      EXPECT_EQ(s.ordre, i);
      EXPECT_EQ(s.type_segment, modele::TypeSegment::champ);
      // Segment bounds count characters, not bytes, so accented text must be cut with this helper
      // rather than substr.
      const std::string piece = tranche_caracteres(e->texte, s.debut, s.fin);
      EXPECT_TRUE(piece.starts_with(*s.libelle + " : ")) << piece;
    }
    // Index 11 is the sixth cell of the second client; its line break belongs to the value and
    // must stay inside the segment.
    EXPECT_EQ(tranche_caracteres(e->texte, e->segments[11].debut, e->segments[11].fin), "Remarque : Rappeler\nlundi");
    EXPECT_EQ(e->segments[14].libelle, "Ville");
  }
}

TEST(SourceCsv, OptionsDuFiltreTransmises) {
  const std::string octets = essais::lire_fichier(chemin_gabarit("clients_utf8_pointvirgule.csv"));
  OptionsExtraction options;
  options.ecarter_identifiants = true;
  // Retaining a column by name overrides the identifier filter, and the comparison ignores case:
  // the header reads "Date de naissance".
  options.colonnes_retenues = {"date de naissance"};
  auto e = extraire_octets_avec_options(octets, modele::FormatSource::csv, options);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->texte,
            "Ville : Lyon, France\nDate de naissance : 12/03/1961\nRemarque : client \"fidèle\"; à relancer\n\n"
            "Ville : Saint-Étienne\nDate de naissance : 01/02/1975\nRemarque : Rappeler\nlundi\n\nVille : Paris");
  EXPECT_FALSE(e->colonnes[0].incluse);
  EXPECT_TRUE(e->colonnes[4].incluse);
  // Les points d'entrée ordinaires gardent toutes les colonnes.
  EXPECT_EQ(extraire_octets(octets, modele::FormatSource::csv)->texte, kTexteClients);
}

TEST(SourceCsv, CasLimitesEtEchecsDeDecodage) {
  // Sans enregistrement : texte vide, aucun segment, aucune colonne, pas d'échec.
  for (const std::string vide : {"", "\n\r\n", "\xEF\xBB\xBF"}) {
    auto e = extraire_octets(vide, modele::FormatSource::csv);
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->texte.empty());
    EXPECT_TRUE(e->segments.empty());
    EXPECT_TRUE(e->colonnes.empty());
  }
  // Sans en-tête (un nombre dans la première ligne) : colonne_N.
  auto e = extraire_octets("Dupont;42\nMartin;7\n", modele::FormatSource::csv);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->texte, "colonne_1 : Dupont\ncolonne_2 : 42\n\ncolonne_1 : Martin\ncolonne_2 : 7");
  // Une seule ligne d'en-tête : rien à écrire, l'inventaire reste.
  e = extraire_octets("Nom;Ville\n", modele::FormatSource::csv);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->texte.empty());
  EXPECT_EQ(e->colonnes.size(), 2u);
  // Les échecs sont ceux du décodage des textes.
  struct Cas {
    std::string octets;
    std::string detail;
  };
  // The second case passes its length, 18, because the string would otherwise end before the NUL
  // it is meant to contain. The third has a UTF-16 byte order mark followed by a single byte, half
  // a code unit.
  const Cas echecs[] = {
      {"Nom;Ville\nDupont;\x8D", "octet 0x8D sans interprétation Windows-1252 (fichier binaire ?)"},
      {std::string("Nom;Ville\nDupont;\0", 18), "caractère NUL dans le texte décodé (fichier binaire ?)"},
      {"\xFF\xFEN", "UTF-16 : nombre d'octets impair"},
  };
  for (const Cas& c : echecs) {
    auto r = extraire_octets(c.octets, modele::FormatSource::csv);
    ASSERT_FALSE(r);
    // Decoding errors come through unchanged, without the "ligne csv" prefix that the width error
    // carries.
    EXPECT_EQ(r.error(), Erreur::lecture_source(c.detail));
  }
}

TEST(SourceCsv, SensibiliteMarqueeSurLesCellules) {
  // Both cells come from the same record, so sensitivity is set per cell: the health-related
  // reason is raised to high by a rule while the name stays low.
  auto e = extraire_octets("Nom;Motif\nDupont;arrêt maladie\n", modele::FormatSource::csv);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->segments.size(), 2u);
  EXPECT_EQ(e->segments[0].sensibilite, modele::Sensibilite::basse);
  EXPECT_EQ(e->segments[1].sensibilite, modele::Sensibilite::haute);
  EXPECT_EQ(e->segments[1].origine_sensibilite, modele::OrigineSensibilite::regle);
}

}  // namespace
}  // namespace pseudonymisation::ingestion

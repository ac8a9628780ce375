/*
 * Tables of strings are turned into labelled text, one "label : value" line per non-blank cell and
 * a blank line between rows. separer_entetes first decides whether row one is a header;
 * texte_tabulaire then writes the text, the segments that locate each cell in it and an inventory
 * of the columns. The tests tie these outputs together: segment offsets count characters, not
 * bytes, and the inventory also lists columns that left nothing in the text. Label tokens decide
 * which columns look identifying, and OptionsExtraction decides whether those are left out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ingestion/normalisation.hpp"
#include "ingestion/tabulaire.hpp"

namespace pseudonymisation::ingestion {
namespace {

using modele::ColonneInventoriee;
using modele::SegmentPropose;

// Cuts the text at each segment's debut and fin, with fin excluded, so a wrong offset shows up as
// a wrong string rather than a wrong number.
std::vector<std::string> pieces(const TexteTabulaire& r) {
  std::vector<std::string> p;
  for (const SegmentPropose& s : r.segments) p.push_back(tranche_caracteres(r.texte, s.debut, s.fin));
  return p;
}

TEST(SeparerEntetes, PremiereLigneEnTeteSeulementSansCaseVideNiNombre) {
  struct Cas {
    LigneTableau premiere;
    bool entete;
  };
  // One blank or numeric cell is enough to make the row data. A decimal comma, a signed exponent
  // form with spaces around it, NaN and -Infinity all count as numbers; a thousands separator, a
  // percent sign, a lone dot or an unfinished exponent does not, so "12 000" still passes as a
  // label.
  const Cas cas[] = {
      {{"Nom", "Prénom", "Âge"}, true},
      {{"Dupont", "Jean", "42"}, false},
      {{"Nom", "", "Ville"}, false},
      {{"Nom", "   ", "Ville"}, false},
      {{"Total", "1,5"}, false},
      {{"Nom", "1.000,5"}, true},
      {{"Nom", "12 000"}, true},
      {{"Nom", "NaN"}, false},
      {{"Nom", "-Infinity"}, false},
      {{"Nom", " +.5e-3 "}, false},
      {{"Nom", "5."}, false},
      {{"Nom", "."}, true},
      {{"Nom", "1e"}, true},
      {{"Nom", "12%"}, true},
      {{"Nom", "infini"}, true},
      {{}, false},
  };
  for (const Cas& c : cas) {
    // A second row is always supplied, so one remaining line means the first was taken as the
    // header and two mean it stayed data.
    const TableExtraite t = separer_entetes({c.premiere, {"x"}});
    EXPECT_EQ(!t.entetes.empty(), c.entete) << ::testing::PrintToString(c.premiere);
    EXPECT_EQ(t.lignes.size(), c.entete ? 1u : 2u) << ::testing::PrintToString(c.premiere);
  }
  EXPECT_EQ(separer_entetes({}), TableExtraite{});
}

TEST(SeparerEntetes, LibellesNormalisesSurUneLigne) {
  // The line break inside a label becomes one space, trailing spaces go, and e followed by a
  // combining accent is composed into é.
  const TableExtraite t = separer_entetes({{"Date de\r\nnaissance", "Ville  ", "Ne\u0301e"}, {"a", "b", "c"}});
  EXPECT_EQ(t.entetes, (std::vector<std::string>{"Date de naissance", "Ville", "Née"}));
  EXPECT_EQ(t.lignes, (std::vector<LigneTableau>{{"a", "b", "c"}}));
}

TEST(TexteTabulaire, CellulesEtiqueteesEtSegmentsEnCaracteres) {
  const std::vector<TableExtraite> tables = {
      {{"Nom", "Ville"}, {{"Dupont", "Lyon"}, {"Éluard", "Saint-Étienne"}}},
      {{}, {{"x", "", "  ", "z"}}},
  };
  const TexteTabulaire r = texte_tabulaire(tables, {}).value();
  EXPECT_EQ(r.texte,
            "Nom : Dupont\nVille : Lyon\n\nNom : Éluard\nVille : Saint-Étienne\n\ncolonne_1 : x\ncolonne_4 : z");
  ASSERT_EQ(r.segments.size(), 6u);
  // "Nom : Dupont" fills characters 0 to 12, the line break is character 12, so the next cell
  // starts at 13 and ends at 25. The blank line between rows takes two characters, which puts the
  // second row at 27.
  EXPECT_EQ(r.segments[0], (SegmentPropose{0, modele::TypeSegment::champ, 0, 12, "Nom"}));
  EXPECT_EQ(r.segments[1], (SegmentPropose{1, modele::TypeSegment::champ, 13, 25, "Ville"}));
  // « É » compte un caractère, deux octets.
  EXPECT_EQ(r.segments[2], (SegmentPropose{2, modele::TypeSegment::champ, 27, 39, "Nom"}));
  EXPECT_EQ(pieces(r), (std::vector<std::string>{"Nom : Dupont", "Ville : Lyon", "Nom : Éluard",
                                                 "Ville : Saint-Étienne", "colonne_1 : x", "colonne_4 : z"}));
  EXPECT_EQ(r.segments[5].ordre, 5u);
  EXPECT_EQ(r.segments[5].libelle, "colonne_4");
  for (const SegmentPropose& s : r.segments) {
    EXPECT_EQ(s.sensibilite, modele::Sensibilite::basse);
    EXPECT_EQ(s.origine_sensibilite, modele::OrigineSensibilite::defaut);
  }
  // Two columns from the first table and four from the second: the blank cells wrote no segment,
  // yet colonne_2 and colonne_3 are inventoried. Indexes start at 0 and generated labels at 1,
  // hence column 3 named colonne_4.
  ASSERT_EQ(r.colonnes.size(), 6u);
  EXPECT_EQ(r.colonnes[0], (ColonneInventoriee{0, 0, "Nom", true, true}));
  EXPECT_EQ(r.colonnes[1], (ColonneInventoriee{0, 1, "Ville", false, true}));
  EXPECT_EQ(r.colonnes[5], (ColonneInventoriee{1, 3, "colonne_4", false, true}));
}

TEST(TexteTabulaire, ValeurNormaliseeSurPlusieursLignes) {
  // Three line breaks in a row shrink to two, and the trailing no-break space and space are
  // removed. The second cell holds only line breaks and yields no segment.
  const TexteTabulaire r = texte_tabulaire({{{"Remarque"}, {{"Rappeler\r\n\r\n\r\nlundi\u00a0 "}, {"\n\n"}}}}, {}).value();
  EXPECT_EQ(r.texte, "Remarque : Rappeler\n\nlundi");
  ASSERT_EQ(r.segments.size(), 1u);
  // 11 characters for "Remarque : ", 8 for "Rappeler", 2 line breaks and 5 for "lundi" make 26.
  EXPECT_EQ(r.segments[0].fin, 26u);
}

// Un numéro rangé en nombre a perdu son zéro de tête : l'en-tête qui le
// nomme le lui rend, en CSV comme en XLSX, et rien d'autre n'est touché.
TEST(TexteTabulaire, NumeroSousUnEnTeteQuiLeNomme) {
  // Zeros are added only when the digit count is just short of the expected length: nine digits
  // gain one under a telephone header, seven or eight are filled to nine under SIREN, thirteen to
  // fourteen under SIRET. Other lengths, decimals and values already written out stay as they are.
  const struct {
    const char* entete;
    const char* cellule;
    const char* attendu;
  } cas[] = {
      {"Téléphone", "639984402", "0639984402"},
      {"Tél. portable", "612345678", "0612345678"},
      {"N° de fax", "478421793", "0478421793"},
      {"Mobile", "0612345678", "0612345678"},       // déjà entier
      {"Téléphone", "06 12 34 56 78", "06 12 34 56 78"},  // déjà écrit
      {"Téléphone", "+33612345678", "+33612345678"},
      {"Téléphone", "12345", "12345"},              // pas un numéro
      {"SIREN", "12345678", "012345678"},
      {"Siren du client", "2345678", "002345678"},
      {"SIRET", "5480654200013", "05480654200013"},
      {"SIRET", "123", "123"},
      {"Effectif", "639984402", "639984402"},       // un nombre reste un nombre
      {"Téléphone", "639984402.5", "639984402.5"},
  };
  for (const auto& c : cas) {
    const TexteTabulaire r = texte_tabulaire({{{c.entete}, {{c.cellule}}}}, {}).value();
    EXPECT_EQ(r.texte, std::string(c.entete) + " : " + c.attendu) << c.entete << " / " << c.cellule;
    ASSERT_EQ(r.segments.size(), 1u);
    // The segment must span the whole line, so its end has to count the restored zeros as well.
    EXPECT_EQ(tranche_caracteres(r.texte, r.segments[0].debut, r.segments[0].fin), r.texte);
  }
}

TEST(TexteTabulaire, CasLimitesSansTrace) {
  // En-tête plus court que la plus longue ligne, lignes blanches, table
  // d'en-tête seul : rien dans le texte, mais l'inventaire est complet.
  const std::vector<TableExtraite> tables = {
      {{"Nom"}, {{" ", "\t"}, {"", "Lyon", "x"}}},
      {{"Prénom", ""}, {}},
  };
  const TexteTabulaire r = texte_tabulaire(tables, {}).value();
  EXPECT_EQ(r.texte, "colonne_2 : Lyon\ncolonne_3 : x");
  std::vector<std::string> libelles;
  for (const ColonneInventoriee& c : r.colonnes) libelles.push_back(std::to_string(c.table) + "/" + c.libelle);
  // The table is as wide as its longest row or its header, and a blank header cell gets a
  // generated name just as a missing one does.
  EXPECT_EQ(libelles, (std::vector<std::string>{"0/Nom", "0/colonne_2", "0/colonne_3", "1/Prénom", "1/colonne_2"}));
  EXPECT_TRUE(texte_tabulaire({}, {}).value().texte.empty());
}

TEST(JetonsEntete, JetonsEtTestIdentifiant) {
  struct Cas {
    std::string libelle;
    std::vector<std::string> jetons;
    bool identifiant;
  };
  // Labels are lowercased, stripped of accents and split at punctuation, underscores and spaces.
  // Matching works on whole tokens, so "Nominal" does not match through "nom", and "raison" must
  // come before "sociale" for that pair to count.
  const Cas cas[] = {
      {"Téléphone portable", {"telephone", "portable"}, true},
      {"E-mail", {"e", "mail"}, true},
      {"Date de naissance", {"date", "de", "naissance"}, true},
      {"Prénom(s)", {"prenom", "s"}, true},
      {"Raison sociale", {"raison", "sociale"}, true},
      {"N° de sécurité sociale", {"n", "de", "securite", "sociale"}, true},
      {"Sociale", {"sociale"}, false},
      {"Sociale raison", {"sociale", "raison"}, false},
      {"Code postal", {"code", "postal"}, false},
      {"N° SIRET", {"n", "siret"}, false},
      {"colonne_3", {"colonne", "3"}, false},
      {"NOM_USAGE", {"nom", "usage"}, true},
      {"Nominal", {"nominal"}, false},
      {"l'adresse/IBAN", {"l", "adresse", "iban"}, true},
      {"MÉL", {"mel"}, true},
      {"  ", {}, false},
  };
  for (const Cas& c : cas) {
    EXPECT_EQ(jetons_entete(c.libelle), c.jetons) << c.libelle;
    EXPECT_EQ(est_quasi_identifiant(c.libelle), c.identifiant) << c.libelle;
  }
  // The key joins the tokens with single spaces, which makes spelling variants of a header equal;
  // a label without tokens gives an empty key.
  EXPECT_EQ(cle_colonne("Téléphone  portable"), "telephone portable");
  EXPECT_EQ(cle_colonne("-"), "");
}

TEST(FiltreColonnes, EcarteLesIdentifiantsSaufLesRetenues) {
  const std::vector<TableExtraite> tables = {
      {{"Nom", "Téléphone portable", "Ville"}, {{"Dupont", "06 12 34 56 78", "Lyon"}}}};
  OptionsExtraction options;
  options.ecarter_identifiants = true;
  TexteTabulaire r = texte_tabulaire(tables, options).value();
  EXPECT_EQ(r.texte, "Ville : Lyon");
  ASSERT_EQ(r.segments.size(), 1u);
  // ordre numbers the segments actually written: Ville is the third column but gets 0 once the two
  // before it are left out.
  EXPECT_EQ(r.segments[0].ordre, 0u);
  EXPECT_EQ(r.colonnes, (std::vector<ColonneInventoriee>{{0, 0, "Nom", true, false},
                                                        {0, 1, "Téléphone portable", true, false},
                                                        {0, 2, "Ville", false, true}}));

  // Retained columns are given in the form cle_colonne produces, not as the header is written. Nom
  // is not listed and stays excluded.
  options.colonnes_retenues = {"telephone portable"};
  r = texte_tabulaire(tables, options).value();
  EXPECT_EQ(r.texte, "Téléphone portable : 06 12 34 56 78\nVille : Lyon");
  EXPECT_TRUE(r.colonnes[1].incluse);
  EXPECT_FALSE(r.colonnes[0].incluse);

  // Options par défaut : tout est écrit, le jugement reste consigné.
  r = texte_tabulaire(tables, {}).value();
  EXPECT_EQ(r.segments.size(), 3u);
  EXPECT_TRUE(r.colonnes[0].quasi_identifiant && r.colonnes[0].incluse);
  // Une clé retenue sans le filtre ne change rien.
  options.ecarter_identifiants = false;
  EXPECT_EQ(texte_tabulaire(tables, options).value().segments.size(), 3u);
}

}  // namespace
}  // namespace pseudonymisation::ingestion

// Formes disputées retirées avant le tirage, et contrôle d'une table tirée.
#include <gtest/gtest.h>

#include "correspondance/controle.hpp"
#include "correspondance/tirage.hpp"
#include "test_correspondance_outils.hpp"

namespace pseudonymisation::correspondance {
namespace {

using namespace essais;
using Codes = std::vector<std::vector<std::string>>;

// Jean Dupont is held by P1 and P2, so it leaves both entries and is recorded once with the two
// codes in table order. P1 keeps its other spelling, while P2 loses its only real form but stays
// in the table with an empty list.
TEST(Injectivite, FormeCompleteDeDeuxPersonnesContestee) {
  TableCorrespondance t = table_de({personne("P1", {"Jean Dupont", "J. Dupont"}), personne("P2", {"Jean Dupont"}),
                                    personne("P3", {"Luc Martin"})});
  // The first doubtful form differs from the real one in case and spacing, so the outcome must not
  // depend on an exact spelling.
  t.entrees[0].formes_douteuses = {"jean  dupont", "J. Dupont"};
  EXPECT_EQ(resoudre_injectivite(t), (Codes{{"P1", "P2"}}));
  EXPECT_EQ(t.formes_contestees, (std::vector<modele::FormeContestee>{{"Jean Dupont", {"P1", "P2"}}}));
  EXPECT_EQ(t.entrees[0].formes_reelles, (std::vector<std::string>{"J. Dupont"}));
  // Toutes ses formes restantes sont douteuses : elles redeviennent sûres.
  EXPECT_TRUE(t.entrees[0].formes_douteuses.empty());
  EXPECT_TRUE(t.entrees[1].formes_reelles.empty());
  EXPECT_EQ(t.entrees[2].formes_reelles, (std::vector<std::string>{"Luc Martin"}));
}

TEST(Injectivite, NomDeFamillePartageNonConteste) {
  // Dupont is the main surname of both people, so sharing it is no conflict, unlike a shared full
  // name. The comparison with the saved copy also checks that a table without conflict comes back
  // wholly unchanged.
  TableCorrespondance t = table_de({personne("P1", {"Jean Dupont", "Dupont"}), personne("P2", {"Paul Dupont", "Dupont"})});
  const TableCorrespondance avant = t;
  EXPECT_EQ(resoudre_injectivite(t), Codes{});
  EXPECT_EQ(t, avant);

  // Le même mot, mais pas le nom principal de tous : contesté.
  TableCorrespondance u = table_de({personne("P1", {"Jean Dupont", "Dupont"}), organisation("O1", {"Dupont"})});
  // An organisation has no main surname, so the family exception fails as soon as one holder is
  // not a person.
  EXPECT_EQ(resoudre_injectivite(u), (Codes{{"P1", "O1"}}));
  EXPECT_EQ(u.formes_contestees[0].forme, "Dupont");
}

TEST(Injectivite, FormeEcriteDeuxFaconsEtOrdreDesConflits) {
  // Forms are compared without case or accents, which makes Société X and societe x one form. A
  // code can come back in several conflicts: O3 and O4 clash over alpha and again, with O1, over
  // zeta.
  TableCorrespondance t = table_de({organisation("O1", {"Société X", "Zeta"}), organisation("O2", {"societe x"}),
                                    organisation("O3", {"ZETA", "Alpha"}), organisation("O4", {"alpha", "Zeta"})});
  // Ordre des formes normalisées : alpha, societe x, zeta.
  EXPECT_EQ(resoudre_injectivite(t), (Codes{{"O3", "O4"}, {"O1", "O2"}, {"O1", "O3", "O4"}}));
  ASSERT_EQ(t.formes_contestees.size(), 3u);
  EXPECT_EQ(t.formes_contestees[0].forme, "Alpha");
  EXPECT_EQ(t.formes_contestees[1].forme, "Société X");  // telle qu'écrite par la première entrée
  EXPECT_EQ(t.formes_contestees[2].forme, "Zeta");
  // Each form in this table has at least two holders, so no entry may keep one.
  for (const auto& e : t.entrees) EXPECT_TRUE(e.formes_reelles.empty()) << e.code;
}

TEST(Injectivite, FormesDouteuses) {
  TableCorrespondance t = table_de({personne("P1", {"Jean Dupont", "JD"}), personne("P2", {"Anne Morel", "AM"}),
                                    personne("P3", {"Luc Roux"})});
  // Doubt only means something next to a sure form. Both forms of P1 are doubtful, so its list is
  // emptied, whereas P2 still has Anne Morel as a sure form and AM stays doubtful.
  t.entrees[0].formes_douteuses = {" Jean Dupont", "JD "};  // toutes douteuses
  t.entrees[1].formes_douteuses = {"AM"};                   // une sûre, une douteuse
  EXPECT_EQ(resoudre_injectivite(t), Codes{});
  EXPECT_TRUE(t.entrees[0].formes_douteuses.empty());
  EXPECT_EQ(t.entrees[1].formes_douteuses, (std::vector<std::string>{"AM"}));
}

TEST(Controle, TableVideOuSaine) {
  EXPECT_TRUE(controler_tirage(table_de({})).est_sain());
  TableCorrespondance t = table_de({personne("P1", {"Jean Dupont"}), organisation("O1", {"Acme"})});
  // The draw must succeed first, because undrawn entries would be counted as lacking a pseudonym
  // and the report could not be all zeros.
  ASSERT_TRUE(tirer_pseudonymes(t).has_value());
  EXPECT_EQ(controler_tirage(t), RapportTirage{});
}

TEST(Controle, Comptes) {
  const struct {
    const char* cas;
    std::vector<EntreeCorrespondance> entrees;
    // Expected counts are given in the order collisions, duplicated pseudonyms, missing
    // pseudonyms, duplicated codes. Repeats count beyond the first: P1 used three times gives 2.
    // In the 5 and 1 case, Jean Dupont collides as full name, first name and surname, Jan and
    // Dupond add two by sound, and the two like-sounding surnames make the one duplicate.
    RapportTirage attendu;
  } cas[] = {
      {"sans pseudonyme", {personne("P1", {"Jean Dupont"}), personne("P2", {"Luc Roux"})}, {0, 0, 2, 0}},
      {"code employé deux fois",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("Iris", "Odinot")),
        avec(personne("P1", {"Luc Roux"}), faux_personne("Basile", "Aubriot")),
        avec(personne("P1", {"Anne Morel"}), faux_personne("Emma", "Sarzeau"))},
       {0, 0, 0, 2}},
      {"nom complet réel, nom et prénom qui sonnent réels",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("Jan", "Dupond")),
        avec(personne("P2", {"Luc Roux"}), faux_personne("Jean", "Dupont"))},
       {5, 1, 0, 0}},  // et les deux noms de même son, hors famille
      {"prénom qui sonne comme un mot d'une organisation",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("Iris", "Odinot")),
        avec(organisation("O1", {"Irisse Industries"}), faux_organisation("Lumeris", "Conseil"))},
       {1, 0, 0, 0}},
      {"doublon exact compté deux fois",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("Iris", "Odinot")),
        avec(personne("P2", {"Luc Roux"}), faux_personne("Iris", "Odinot"))},
       {0, 2, 0, 0}},
      {"même son hors famille, nom et racine",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("Iris", "Sarzeau")),
        avec(personne("P2", {"Luc Roux"}), faux_personne("Emma", "Sarzau")),
        avec(organisation("O1", {"Acme"}), faux_organisation("Sarzo", "Conseil"))},
       {0, 2, 0, 0}},
      {"même son dans une famille",
       {avec(personne("P1", {"Jean Dupont"}), faux_personne("Iris", "Sarzeau")),
        avec(personne("P2", {"Marie Dupont"}), faux_personne("Emma", "Sarzeau"))},
       {0, 0, 0, 0}},
      {"étiquettes égales",
       {avec(personne("P1", {"Jean Dupont"}), etiquette("[PERSONNE_1]")),
        avec(personne("P2", {"Luc Roux"}), etiquette("[PERSONNE_1]"))},
       {0, 2, 0, 0}},
      {"prénom vide d'un nom seul imposé",
       {avec(personne("P1", {"Dupont"}), faux_personne("", "Odinot")),
        avec(personne("P2", {"Δημήτρης Παπαδόπουλος"}), faux_personne("Iris", "Sarzeau"))},
       {0, 0, 0, 0}},
  };
  for (const auto& c : cas) {
    // Each case gets its own table, so no count can carry over from the previous one.
    const RapportTirage r = controler_tirage(table_de(c.entrees));
    EXPECT_EQ(r, c.attendu) << c.cas << " : " << r.collisions << "/" << r.pseudonymes_dupliques << "/"
                            << r.sans_pseudonyme << "/" << r.codes_dupliques;
  }
}

// A contested form has been taken out of the entries but still names real people, so a pseudonym
// must not reuse it. P7 and P8 have no entry here, which shows that the list of contested forms is
// enough, and Luc Roux adds nothing to the three collisions.
TEST(Controle, FormesContesteesComptentCommeReelles) {
  TableCorrespondance t = table_de({avec(personne("P1", {"Luc Roux"}), faux_personne("Jean", "Dupont"))});
  t.formes_contestees.push_back({"Jean Dupont", {"P7", "P8"}});
  // Nom complet, nom et prénom.
  EXPECT_EQ(controler_tirage(t).collisions, 3u);
}

}  // namespace
}  // namespace pseudonymisation::correspondance

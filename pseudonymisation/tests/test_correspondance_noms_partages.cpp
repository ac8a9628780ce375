// Noms de famille partagés : lecture des formes réelles, groupes, alignement
// et substituts d'une mention du nom seul.
#include <gtest/gtest.h>

#include "correspondance/noms_partages.hpp"
#include "test_correspondance_outils.hpp"

namespace pseudonymisation::correspondance {
namespace {

using namespace essais;

TEST(NomsPartages, FormeCanoniqueEtJetonsSignificatifs) {
  const struct {
    std::vector<std::string> formes;
    std::optional<std::string> canonique;
    std::vector<std::string> jetons;
  } cas[] = {
      {{"Jean Dupont", "Jean Pierre de la Tour"}, "jean pierre de la tour", {"jean", "pierre", "tour"}},
      // À égalité, la dernière l'emporte.
      {{"Jean Dupont", "Marie Curie"}, "marie curie", {"marie", "curie"}},
      {{"Dupont", "de la"}, "dupont", {"dupont"}},
      {{"de la", "du"}, "du", {}},
      {{"L'Oréal Chez Soi"}, "oreal chez soi", {"oreal", "soi"}},
      {{}, std::nullopt, {}},
      // Les civilités de tête ne comptent pas : « Madame Lefèvre » ne
      // l'emporte pas sur « Geneviève Lefèvre ».
      {{"Geneviève Lefèvre", "Madame Lefèvre"}, "genevieve lefevre", {"genevieve", "lefevre"}},
      {{"Maître Paul Roche"}, "maitre paul roche", {"paul", "roche"}},
      {{"Monsieur le Docteur Martin"}, "monsieur le docteur martin", {"martin"}},
      {{"Madame"}, "madame", {"madame"}},
      {{"Paul Monsieur"}, "paul monsieur", {"paul", "monsieur"}},
  };
  for (const auto& c : cas) {
    const auto e = personne("P1", c.formes);
    EXPECT_EQ(forme_canonique_normalisee(e), c.canonique);
    EXPECT_EQ(jetons_significatifs_canoniques(e), c.jetons);
  }
  // Une organisation garde tous ses mots.
  EXPECT_EQ(jetons_significatifs_canoniques(organisation("O1", {"Docteur Vétérinaire"})),
            (std::vector<std::string>{"docteur", "veterinaire"}));
}

TEST(NomsPartages, PatronymePrincipal) {
  const struct {
    std::vector<std::string> formes;
    std::optional<std::string> attendu;
  } cas[] = {
      {{"Paul de la Roche"}, "roche"},
      {{"Jean Le"}, std::nullopt},
      {{"Li Wu"}, std::nullopt},
      {{"Dupont", "Jean Durand"}, "durand"},        // plus de mots
      {{"Jean Dupont", "Marie Curie"}, "dupont"},   // dernier mot plus long
      {{"Anne Morel", "Paul Morin"}, "morel"},      // égalité complète : la première
      {{"Jean Li", "Dupont"}, "dupont"},            // seule forme candidate
      {{"Hélène Lefèvre"}, "lefevre"},
      {{}, std::nullopt},
  };
  for (const auto& c : cas) EXPECT_EQ(patronyme_principal(personne("P1", c.formes)), c.attendu) << c.formes.size();
  EXPECT_EQ(patronyme_principal(organisation("O1", {"Dupont Conseil"})), std::nullopt);
}

TEST(NomsPartages, GroupesEtMemePatronyme) {
  const TableCorrespondance t = table_de({
      personne("P1", {"Jean Dupont"}), personne("P2", {"Paul Martin"}), organisation("O1", {"Dupont"}),
      personne("P3", {"Marie Dupont"}), personne("P4", {"Luc Martin", "Martin"}), personne("P5", {"Li Wu"}),
      personne("P6", {"Zoé Wu"}), personne("P7", {"Anne Bernard"}),
  });
  EXPECT_EQ(groupes_patronyme_partage(t), (std::vector<std::vector<std::size_t>>{{0, 3}, {1, 4}}));
  const std::size_t dupont[] = {0, 3};
  const std::size_t melange[] = {0, 1};
  const std::size_t seul[] = {0};
  const std::size_t hors[] = {0, 42};
  const std::size_t sans_nom[] = {5, 6};
  EXPECT_TRUE(indices_du_meme_patronyme(t.entrees, dupont));
  EXPECT_FALSE(indices_du_meme_patronyme(t.entrees, melange));
  EXPECT_FALSE(indices_du_meme_patronyme(t.entrees, seul));
  EXPECT_FALSE(indices_du_meme_patronyme(t.entrees, hors));
  EXPECT_FALSE(indices_du_meme_patronyme(t.entrees, sans_nom));
}

TEST(NomsPartages, AlignementChoisitLeNomLePlusPortePuisLOrdreDesOctets) {
  TableCorrespondance t = table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Delatour")),
                                    avec(personne("P2", {"Marie Dupont"}), faux_personne("Colette", "Carbonnel"))});
  TableCorrespondance t2 = t;
  aligner_patronymes_partages(t);
  EXPECT_EQ(complets(t), (std::vector<std::string>{"Basile Carbonnel", "Colette Carbonnel"}));

  // « Basile Carbonnel » déjà tenu hors du groupe : Delatour est essayé ensuite.
  t2.entrees.push_back(avec(personne("P3", {"Luc Bernard"}), faux_personne("Basile", "Carbonnel")));
  aligner_patronymes_partages(t2);
  EXPECT_EQ(complets(t2), (std::vector<std::string>{"Basile Delatour", "Colette Delatour", "Basile Carbonnel"}));

  // Même refus quand le nom complet est une forme réelle de la table.
  TableCorrespondance t3 = table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Delatour")),
                                     avec(personne("P2", {"Marie Dupont"}), faux_personne("Colette", "Carbonnel"))});
  t3.formes_contestees.push_back({"Colette Carbonnel", {"P8", "P9"}});
  aligner_patronymes_partages(t3);
  EXPECT_EQ(complets(t3), (std::vector<std::string>{"Basile Delatour", "Colette Delatour"}));
}

TEST(NomsPartages, AlignementFamilleDejaAlignee) {
  TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Ravenel")),
      avec(personne("P2", {"Marie Dupont"}), faux_personne("Colette", "Ravenel")),
      avec(personne("P3", {"Luc Dupont"}), faux_personne("Adrien", "Ravenel")),
      avec(personne("P4", {"Zoé Dupont"}), faux_personne("Iris", "Aubriot")),
  });
  aligner_patronymes_partages(t);
  EXPECT_EQ(complets(t), (std::vector<std::string>{"Basile Ravenel", "Colette Ravenel", "Adrien Ravenel", "Iris Ravenel"}));
}

TEST(NomsPartages, AlignementRespecteLesNomsSaisis) {
  TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Aubriot")),
      avec(personne("P2", {"Marie Dupont"}), faux_personne("Colette", "Ravenel")),
      avec(personne("P3", {"Luc Dupont"}), faux_personne("Adrien", "Ravenel")),
  });
  t.substituts_saisis = {"P2", "P3"};
  aligner_patronymes_partages(t);
  // P1 seul aligné : son nom est le seul candidat, les saisis ne bougent pas.
  EXPECT_EQ(complets(t), (std::vector<std::string>{"Basile Aubriot", "Colette Ravenel", "Adrien Ravenel"}));

  // Un saisi ne propose pas son nom, et son nom complet est pris.
  TableCorrespondance u = table_de({
      avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Aubriot")),
      avec(personne("P2", {"Marie Dupont"}), faux_personne("Basile", "Ravenel")),
      avec(personne("P3", {"Luc Dupont"}), faux_personne("Adrien", "Sarzeau")),
  });
  u.substituts_saisis = {"P2"};
  aligner_patronymes_partages(u);
  EXPECT_EQ(complets(u), (std::vector<std::string>{"Basile Aubriot", "Basile Ravenel", "Adrien Aubriot"}));
}

TEST(NomsPartages, AlignementSansEffet) {
  // Même faux prénom : tout candidat répéterait un nom complet.
  const TableCorrespondance meme_prenom =
      table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Delatour")),
                avec(personne("P2", {"Marie Dupont"}), faux_personne("Basile", "Carbonnel"))});
  // Mode codes : jamais aligné.
  TableCorrespondance codes = table_de({avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Delatour")),
                                        avec(personne("P2", {"Marie Dupont"}), faux_personne("Colette", "Carbonnel"))},
                                       ModeSubstituts::Codes);
  // Noms de moins de 4 caractères : aucun groupe.
  const TableCorrespondance courts = table_de({avec(personne("P1", {"Jean Roy"}), faux_personne("Basile", "Delatour")),
                                               avec(personne("P2", {"Marie Roy"}), faux_personne("Colette", "Carbonnel"))});
  for (TableCorrespondance t : {meme_prenom, codes, courts}) {
    const TableCorrespondance avant = t;
    aligner_patronymes_partages(t);
    EXPECT_EQ(t, avant);
  }
}

TEST(NomsPartages, SubstitutDuPatronymePartage) {
  const TableCorrespondance t = table_de({
      avec(personne("P1", {"Jean Dupont"}), faux_personne("Basile", "Carbonnel")),
      avec(personne("P2", {"Marie Dupont"}), faux_personne("Colette", "carbonnel")),
      avec(personne("P3", {"Luc Dupont"}), faux_personne("Adrien", "Ravenel")),
      avec(personne("P4", {"Dupont"}), faux_personne("", "Verdelet")),
      avec(personne("P5", {"Anne Martin"}), faux_personne("Iris", "Odinot")),
  });
  const auto s = [&](std::vector<std::string> codes, std::string_view mention) {
    return substitut_patronyme_partage(t, codes, mention);
  };
  EXPECT_EQ(s({"P1", "P2"}, "dupont"), "Carbonnel");  // le nom de la première, tel qu'écrit
  EXPECT_EQ(s({"P2", "P1"}, "dupont"), "carbonnel");
  // Noms différents : la règle du nom seul décide (aucune entrée à un seul nom).
  EXPECT_EQ(s({"P1", "P3"}, "dupont"), std::nullopt);
  EXPECT_EQ(s({"P1", "P4"}, "dupont"), "Verdelet");
  // Un seul code : la règle du nom seul.
  EXPECT_EQ(s({"P1"}, "dupont"), std::nullopt);
  EXPECT_EQ(s({"P4"}, "dupont"), "Verdelet");
  // Deux mots, ou pas le nom principal de la première candidate : rien.
  EXPECT_EQ(s({"P1", "P2"}, "jean dupont"), std::nullopt);
  EXPECT_EQ(s({"P5", "P1"}, "dupont"), std::nullopt);
  EXPECT_EQ(s({"P9", "P1"}, "dupont"), std::nullopt);
  EXPECT_EQ(s({"P1", "P2"}, ""), std::nullopt);
  EXPECT_EQ(substitut_patronyme_partage(table_de({}), std::vector<std::string>{"P1"}, "dupont"), std::nullopt);
}

TEST(NomsPartages, SubstitutDUneCarteANomSeul) {
  const std::vector<EntreeCorrespondance> entrees = {
      avec(personne("P1", {"Dupont"}), faux_personne("", "Verdelet")),
      avec(personne("P2", {"Jean Dupont"}), faux_personne("Basile", "Carbonnel")),
      avec(personne("P3", {"Dupont"}), faux_personne("Iris", "Ravenel")),
      avec(personne("P4", {"Dupont"}), faux_personne("Iris", "verdelet")),
      personne("P5", {"Dupont"}),
      avec(organisation("O1", {"Dupont"}), faux_organisation("Lumeris", "Conseil")),
  };
  const auto s = [&](std::vector<std::string> codes) { return substitut_carte_nom_seul(entrees, codes); };
  EXPECT_EQ(s({"P1", "P2"}), "Verdelet");
  EXPECT_EQ(s({"P2", "P1"}), "Verdelet");
  EXPECT_EQ(s({"P1", "P3"}), std::nullopt);           // deux faux noms différents
  EXPECT_EQ(s({"P1", "P4"}), "Verdelet");             // même forme normale
  EXPECT_EQ(s({"P1", "P5"}), std::nullopt);           // nom seul encore sans pseudonyme
  EXPECT_EQ(s({"O1", "P1"}), "Verdelet");             // autre genre de pseudonyme : passé
  EXPECT_EQ(s({"P2"}), std::nullopt);
  EXPECT_EQ(s({"P1", "P9"}), std::nullopt);           // code inconnu
}

}  // namespace
}  // namespace pseudonymisation::correspondance

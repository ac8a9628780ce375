/*
 * Checks the two sets of host decisions, hosts kept and hosts to replace, and the lookups on them.
 * Building the sets and querying them must reduce spellings in the same way, or a stored host
 * would not be found again.
 */
#include <gtest/gtest.h>

#include "hotes.hpp"

namespace {

using pseudonymisation::hotes::DecisionsHotes;

TEST(DecisionsHotes, VideNeCouvreRien) {
  const auto d = DecisionsHotes::vide();
  EXPECT_TRUE(d.gardes.empty());
  EXPECT_TRUE(d.a_remplacer.empty());
  EXPECT_FALSE(d.couvre("exemple.fr"));
  EXPECT_FALSE(d.est_garde(""));
}

TEST(DecisionsHotes, ToutesLesGraphiesDUnHoteOntLaMemeReponse) {
  const auto d = DecisionsHotes::depuis({"WWW.Exemple.FR", "exemple.fr", "192.168.1.1"}, {"Intranet.ACME.com"});
  EXPECT_EQ(d.gardes, (std::set<std::string, std::less<>>{"exemple.fr", "192.168.1.1"}));
  EXPECT_EQ(d.a_remplacer, (std::set<std::string, std::less<>>{"intranet.acme.com"}));
  for (const char* graphie : {"exemple.fr", "EXEMPLE.fr", "www.exemple.fr", "Www.Exemple.Fr"}) {
    EXPECT_TRUE(d.est_garde(graphie)) << graphie;
    EXPECT_FALSE(d.est_a_remplacer(graphie)) << graphie;
    EXPECT_TRUE(d.couvre(graphie)) << graphie;
  }
  EXPECT_TRUE(d.est_a_remplacer("www.intranet.acme.COM"));
  EXPECT_FALSE(d.est_garde("intranet.acme.com"));
  EXPECT_TRUE(d.est_garde("192.168.1.1"));
  // Un seul « www. » est retiré ; un autre hôte n'est pas couvert.
  EXPECT_FALSE(d.couvre("www.www.exemple.fr"));
  EXPECT_FALSE(d.couvre("exemple.com"));
}

TEST(DecisionsHotes, LesDeuxEnsemblesSontIndependants) {
  // Neither set takes precedence: a host placed in both answers yes to both questions.
  // Lower-casing must also reach accented letters.
  const auto d = DecisionsHotes::depuis({"acme.fr"}, {"www.acme.fr", "ÉCOLE.fr"});
  EXPECT_TRUE(d.est_garde("acme.fr"));
  EXPECT_TRUE(d.est_a_remplacer("acme.fr"));
  EXPECT_TRUE(d.est_a_remplacer("école.fr"));
  EXPECT_FALSE(d.est_garde("école.fr"));
  EXPECT_TRUE(d.couvre("École.FR"));
}

}  // namespace

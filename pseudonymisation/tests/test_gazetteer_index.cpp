// Construction de l'index des noms : clés, soudures, index, formes
// douteuses, listes de mots ordinaires.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gazetteer.hpp"

namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;

namespace {

g::EntreeGazetteer personne(std::string code, std::vector<std::string> formes, std::vector<std::string> douteuses = {}) {
  return {std::move(code), std::move(formes), std::move(douteuses), m::CategorieCorrespondance::Personne};
}

g::EntreeGazetteer organisation(std::string code, std::vector<std::string> formes) {
  return {std::move(code), std::move(formes), {}, m::CategorieCorrespondance::Organisation};
}

// Passes no restrained codes, so these tests vary only the entries and the thresholds.
g::Gazetteer construire(std::vector<g::EntreeGazetteer> entrees, g::SeuilsGazetteer seuils = {}) {
  return g::Gazetteer::avec_seuils_et_brides(std::move(entrees), seuils, {});
}

// Keys come out in the map's own iteration order. The expected lists are written sorted, so these
// comparisons rely on maps that iterate in key order.
template <typename Map>
std::vector<std::string> cles(const Map& map) {
  std::vector<std::string> v;
  for (const auto& [k, _] : map) v.push_back(k);
  return v;
}

using Liste = std::vector<std::size_t>;
using Textes = std::vector<std::string>;

// An elided d or l gives two keys, one without the letter and one with it glued to the next word:
// « d'Arvel » yields « arvel » and « darvel ». The O of « O'Brien » is no elision and gives the
// glued key alone. Text without a word gives no key.
TEST(NormalisationsIndexables, ElisionDonneUneVarianteCollee) {
  struct Cas {
    const char* forme;
    Textes attendu;
  } cas[] = {
      {"Moulin d'Arvel", {"moulin arvel", "moulin darvel"}},
      {"L’Étoile", {"etoile", "letoile"}},
      {"O'Brien", {"obrien"}},
      {"Jean Dupont", {"jean dupont"}},
      {"  ", {}},
      {"'", {}},
  };
  for (const auto& c : cas) EXPECT_EQ(g::normalisations_indexables(c.forme), c.attendu) << c.forme;
}

// The first string joins all the words, the second leaves out the particles: « de » and « la »
// vanish from « annevallee ». A name made only of particles therefore has an empty second string.
TEST(Soudures, AvecEtSansParticules) {
  EXPECT_EQ(g::soudures("anne de la vallee"), (std::pair<std::string, std::string>{"annedelavallee", "annevallee"}));
  EXPECT_EQ(g::soudures("de la"), (std::pair<std::string, std::string>{"dela", ""}));
}

TEST(Particules, DouzeMotsExactement) {
  for (const char* p : {"d", "l", "de", "du", "le", "la", "et", "au", "des", "les", "aux", "chez"}) {
    EXPECT_TRUE(g::est_particule_nominale(p)) << p;
  }
  // The comparison is case-sensitive, as « De » shows, so words must be normalised before the
  // question is asked.
  for (const char* p : {"", "De", "del", "van", "von", "a", "en"}) EXPECT_FALSE(g::est_particule_nominale(p)) << p;
}

TEST(GazetteerIndex, SansEntree) {
  const auto gz = construire({});
  EXPECT_TRUE(gz.index_exact.empty());
  EXPECT_TRUE(gz.index_normalise.empty());
  EXPECT_TRUE(gz.index_phonetique.empty());
  EXPECT_TRUE(gz.index_jetons_personne.empty());
  // The longest form counts as one word even when there is none.
  EXPECT_EQ(gz.max_jetons, 1u);
  // These sizes pin the built-in lists: adding or removing a word means updating them, and the
  // overlap below if the word is in both.
  EXPECT_EQ(gz.mots_communs.size(), 412u);
  EXPECT_EQ(gz.mots_outils.size(), 305u);
  std::vector<std::string_view> communs(g::liste_mots_communs().begin(), g::liste_mots_communs().end());
  std::vector<std::string_view> outils(g::liste_mots_outils().begin(), g::liste_mots_outils().end());
  // set_intersection needs both ranges sorted; the sort works on copies of views and leaves the
  // lists as they are.
  std::sort(communs.begin(), communs.end());
  std::sort(outils.begin(), outils.end());
  std::vector<std::string_view> commun;
  std::set_intersection(communs.begin(), communs.end(), outils.begin(), outils.end(), std::back_inserter(commun));
  EXPECT_EQ(commun.size(), 142u);
}

TEST(GazetteerIndex, PersonneJeanDupont) {
  const auto gz = construire({personne("P1", {"  Jean DUPONT "})});
  // The exact key is only trimmed; case is kept.
  EXPECT_EQ(cles(gz.index_exact), Textes{"Jean DUPONT"});
  ASSERT_EQ(gz.formes_par_entree.size(), 1u);
  ASSERT_EQ(gz.formes_par_entree[0].size(), 1u);
  const g::FormeIndexee& f = gz.formes_par_entree[0][0];
  EXPECT_EQ(f.normalisee, "jean dupont");
  // Words in alphabetical order, so « Dupont Jean » and « Jean Dupont » share this key.
  EXPECT_EQ(f.cle_triee, "dupont jean");
  EXPECT_EQ(f.jetons, (Textes{"jean", "dupont"}));
  EXPECT_EQ(f.soudure, "jeandupont");
  EXPECT_EQ(f.soudure_sans_particules, "jeandupont");
  // Each prefix joins one more word from the start: « jean », then « jean » + « dupont ».
  EXPECT_EQ(f.prefixes_soudes, (Textes{"jean", "jeandupont"}));
  EXPECT_EQ(f.codes_jetons, (Textes{"j2", "dup3"}));
  EXPECT_EQ(f.code_soudure, "j2dup3");
  EXPECT_TRUE(f.approchable);
  // The joined form is a key beside the spaced one, which lets « JeanDupont » match without an
  // approximate rule.
  EXPECT_EQ(cles(gz.index_normalise), (Textes{"jean dupont", "jeandupont"}));
  // The word codes are sorted before being joined, « dup3 » ahead of « j2 », while codes_jetons
  // keeps the order of the name. Word order thus has no effect on phonetic lookup.
  EXPECT_EQ(cles(gz.index_phonetique), Textes{"dup3|j2"});
  EXPECT_EQ(cles(gz.index_jetons_personne), (Textes{"dupont", "jean"}));
  EXPECT_EQ(gz.max_jetons, 2u);
  // Holds the joined form as well as the separate words, in sorted order.
  EXPECT_EQ(gz.jetons_connus, (Textes{"dupont", "jean", "jeandupont"}));
  EXPECT_EQ(gz.codes_connus, (Textes{"dup3", "j2", "j2dup3"}));
}

// Single words are indexed only for persons, and only while jetons_personne_seuls is on. Even then
// not every word qualifies: « luc » is left out and « besson » kept.
TEST(GazetteerIndex, MotsDePersonneSeulement) {
  EXPECT_TRUE(construire({organisation("O1", {"Jean DUPONT"})}).index_jetons_personne.empty());
  g::SeuilsGazetteer sans;
  sans.jetons_personne_seuls = false;
  EXPECT_TRUE(construire({personne("P1", {"Jean DUPONT"})}, sans).index_jetons_personne.empty());
  EXPECT_EQ(cles(construire({personne("P1", {"Luc Besson"})}).index_jetons_personne), Textes{"besson"});
}

TEST(GazetteerIndex, ParticulesEtSoudures) {
  const auto gz = construire({personne("P1", {"Anne de la Vallée"})});
  // Both joined forms are indexed, with and without particles.
  EXPECT_EQ(cles(gz.index_normalise), (Textes{"anne de la vallee", "annedelavallee", "annevallee"}));
  EXPECT_EQ(cles(gz.index_jetons_personne), (Textes{"anne", "vallee"}));
  // Particles count here: anne, de, la, vallee make four.
  EXPECT_EQ(gz.max_jetons, 4u);

  // Une soudure de moins de six caractères, ou égale à un mot, n'est pas
  // indexée.
  EXPECT_EQ(cles(construire({personne("P1", {"Marc Roy"})}).index_normalise), (Textes{"marc roy", "marcroy"}));
  // « liwu » has four letters, below the minimum of six, whereas « marcroy » has seven.
  EXPECT_EQ(cles(construire({personne("P1", {"Li Wu"})}).index_normalise), Textes{"li wu"});
  EXPECT_EQ(cles(construire({personne("P1", {"Valdor"})}).index_normalise), Textes{"valdor"});
  // Without its particle the joined form is « lamartine », already a word of the name, so only «
  // delamartine » is added.
  EXPECT_EQ(cles(construire({personne("P1", {"de Lamartine"})}).index_normalise), (Textes{"de lamartine", "delamartine"}));
}

// Doubt is held per key and per entry, and a key is doubtful for an entry only if each form that
// produces it is marked so.
TEST(GazetteerIndex, FormesDouteuses) {
  {
    const auto gz = construire({personne("P1", {"Martin", "Paul Martin"}, {"Martin"})});
    EXPECT_EQ(cles(gz.douteuses_exactes), Textes{"Martin"});
    EXPECT_EQ(cles(gz.douteuses_normalisees), Textes{"martin"});
    // The value is the set of entry positions for which the key is doubtful, here the first entry.
    EXPECT_EQ(gz.douteuses_exactes.at("Martin"), std::set<std::size_t>{0});
  }
  {
    // La clé « martin » vient aussi de la forme sûre « MARTIN ».
    const auto gz = construire({personne("P1", {"Martin", "MARTIN"}, {"Martin"})});
    // The exact key « Martin » has only the doubtful form behind it, so it stays doubtful while
    // the normalised key does not.
    EXPECT_EQ(cles(gz.douteuses_exactes), Textes{"Martin"});
    EXPECT_TRUE(gz.douteuses_normalisees.empty());
  }
  {
    // Listée deux fois, marquée douteuse une seule : elle reste sûre.
    const auto gz = construire({personne("P1", {"Martin", "Martin"}, {"Martin"})});
    EXPECT_TRUE(gz.douteuses_exactes.empty());
  }
}

TEST(GazetteerIndex, ListesDIndicesCroissantesSansDoublon) {
  const auto gz = construire({personne("P1", {"Martin", "MARTIN"}), personne("P1", {"Martin"}), personne("P3", {"Martin "})});
  // The lists hold entry positions, not codes: the two entries coded P1 stay apart as 0 and 1. «
  // Martin  » with its trailing space joins them as 2 after trimming.
  EXPECT_EQ(gz.index_exact.at("Martin"), (Liste{0, 1, 2}));
  EXPECT_EQ(gz.index_exact.at("MARTIN"), Liste{0});
  // Entry 0 reaches « martin » through two forms yet appears once.
  EXPECT_EQ(gz.index_normalise.at("martin"), (Liste{0, 1, 2}));
  // Deux clés identiques d'une entrée donnent deux formes indexées.
  EXPECT_EQ(gz.formes_par_entree[0].size(), 2u);
}

TEST(GazetteerIndex, FormesVidesOuSansMot) {
  const auto gz = construire({personne("P1", {}), personne("P2", {"  ", ""}), personne("P3", {"…"})});
  // Each entry keeps its slot even when it has no usable form; otherwise the positions stored in
  // the indexes would point at the wrong entry.
  EXPECT_EQ(gz.formes_par_entree.size(), 3u);
  EXPECT_TRUE(gz.formes_par_entree[0].empty());
  EXPECT_TRUE(gz.formes_par_entree[1].empty());
  EXPECT_TRUE(gz.formes_par_entree[2].empty());
  // « … » is not blank, so it has an exact key, but it contains no word and gets nothing else.
  EXPECT_EQ(cles(gz.index_exact), Textes{"…"});
  EXPECT_TRUE(gz.index_normalise.empty());
}

TEST(GazetteerIndex, MotsDeLaTableRetiresDesListes) {
  const auto gz = construire({organisation("O1", {"Groupe Nord"})});
  // The count drops by one, from 412 to 411, for « groupe »; « nord » was not in the list.
  EXPECT_EQ(gz.mots_communs.size(), 411u);
  EXPECT_FALSE(gz.mots_communs.contains("groupe"));
  EXPECT_EQ(gz.mots_outils.size(), 305u);
  // Un mot-outil qui est aussi un mot de la table n'est plus ordinaire.
  const auto pour = construire({personne("P1", {"Pour Tous"})});
  EXPECT_FALSE(pour.mots_outils.contains("pour"));
  EXPECT_FALSE(pour.mots_communs.contains("tous"));
}

TEST(GazetteerIndex, ApostropheTypographiqueDonneDeuxFormes) {
  const auto gz = construire({organisation("O1", {"L’Étoile"})});
  // One written form can give several indexed forms, so positions in this list do not match
  // positions in the entry's own forms.
  ASSERT_EQ(gz.formes_par_entree[0].size(), 2u);
  EXPECT_EQ(gz.formes_par_entree[0][0].normalisee, "etoile");
  EXPECT_EQ(gz.formes_par_entree[0][1].normalisee, "letoile");
}

TEST(GazetteerIndex, ApprochableSelonLaLongueurDesCodes) {
  g::SeuilsGazetteer seuils;
  seuils.min_car_code = 5;  // « liwu » donne « livu »
  const auto gz = construire({personne("P1", {"Li Wu", "Jean Dupont"})}, seuils);
  ASSERT_EQ(gz.formes_par_entree[0].size(), 2u);
  // « livu » has four characters, under the threshold of five; « j2dup3 » has six and passes.
  EXPECT_FALSE(gz.formes_par_entree[0][0].approchable);
  EXPECT_TRUE(gz.formes_par_entree[0][1].approchable);
  // Une forme non approchable n'a pas de clé phonétique.
  EXPECT_EQ(cles(gz.index_phonetique), Textes{"dup3|j2"});
}

// The original is destroyed before the copy is used, so the copy's indexes must not refer to
// memory owned by the original. The checks go through normalised, doubtful, phonetic and free-text
// lookup in turn.
TEST(GazetteerIndex, UneCopieSurvitALOriginal) {
  std::optional<g::Gazetteer> original = construire({personne("P1", {"Jean Dupont", "Dupont"}, {"Dupont"})});
  const g::Gazetteer copie = *original;
  original.reset();
  EXPECT_EQ(copie.apparier("jean dupont")->methode, m::MethodeAppariement::Normalisee);
  EXPECT_TRUE(copie.apparier("Dupont")->douteuse);
  EXPECT_EQ(copie.apparier("Dupond Jean")->methode, m::MethodeAppariement::Phonetique);
  // Both spellings count as mentions, the second with a hyphen and a final d.
  EXPECT_EQ(copie.chercher_mentions_interne("Jean Dupont et Jean-Dupond").size(), 2u);
}

TEST(GazetteerDepuisTable, CopieCodeFormesEtCategorie) {
  m::TableCorrespondance table;
  m::EntreeCorrespondance e;
  e.code = "O1";
  e.categorie = m::CategorieCorrespondance::Organisation;
  e.formes_reelles = {"Valdor", " VALDOR"};
  e.formes_douteuses = {"VALDOR"};
  e.secteur = "agriculture";
  table.entrees = {e, e};
  table.entrees[1].code = "P1";
  table.entrees[1].categorie = m::CategorieCorrespondance::Personne;
  const auto entrees = g::gazetteer_depuis_table(table);
  ASSERT_EQ(entrees.size(), 2u);
  // Forms are copied as written: the leading space of « VALDOR » is still there, since trimming
  // happens when the index is built.
  EXPECT_EQ(entrees[0], (g::EntreeGazetteer{"O1", {"Valdor", " VALDOR"}, {"VALDOR"}, m::CategorieCorrespondance::Organisation}));
  EXPECT_EQ(entrees[1].code, "P1");
  EXPECT_EQ(entrees[1].categorie, m::CategorieCorrespondance::Personne);
}

TEST(BudgetDistance, TroisFacons) {
  g::BudgetDistance moitie;
  // By default the budget is half the length, rounded up: 7 gives 4, 6 gives 3.
  EXPECT_EQ(moitie.pour_longueur(7), 4u);
  EXPECT_EQ(moitie.pour_longueur(6), 3u);
  g::BudgetDistance par_classe{g::BudgetDistance::ParClasse{{0, 1, 1, 2}}};
  // The length selects one of four slots: 3 falls in the first, worth 0, and 12 in the last, worth
  // 2.
  EXPECT_EQ(par_classe.pour_longueur(3), 0u);
  EXPECT_EQ(par_classe.pour_longueur(12), 2u);
  g::BudgetDistance aucun{g::BudgetDistance::Aucun{}};
  // No value at all, which differs from a budget of zero: callers must test for it before
  // comparing a distance.
  EXPECT_EQ(aucun.pour_longueur(7), std::nullopt);
}

}  // namespace

// Appariement d'une forme : exacte, normalisée, mots ordinaires, phonétique,
// règles approchées et leurs plafonds, gardes des sous-formes, égalités,
// formes douteuses, brides et pré-test des jetons.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gazetteer.hpp"

namespace g = pseudonymisation::gazetteer;
namespace m = pseudonymisation::modele;
using m::MethodeAppariement;
using m::RegleApprochee;

namespace {

g::EntreeGazetteer personne(std::string code, std::vector<std::string> formes, std::vector<std::string> douteuses = {}) {
  return {std::move(code), std::move(formes), std::move(douteuses), m::CategorieCorrespondance::Personne};
}

g::EntreeGazetteer organisation(std::string code, std::vector<std::string> formes) {
  return {std::move(code), std::move(formes), {}, m::CategorieCorrespondance::Organisation};
}

g::Gazetteer index(std::vector<g::EntreeGazetteer> entrees, g::SeuilsGazetteer seuils = {},
                   std::set<std::string> brides = {}) {
  return g::Gazetteer::avec_seuils_et_brides(std::move(entrees), seuils, std::move(brides));
}

// Ce qu'on attend d'un appariement ; score vérifié seulement s'il est donné.
struct Attendu {
  MethodeAppariement methode;
  std::optional<RegleApprochee> regle = std::nullopt;
  std::string code = "P1";
  bool ambigu = false;
  bool douteuse = false;
  std::vector<std::string> candidats = {};
  std::optional<double> score = std::nullopt;
};

void verifier(const g::Gazetteer& gz, std::string_view surface, const std::optional<Attendu>& attendu) {
  SCOPED_TRACE(std::string(surface));
  const auto a = gz.apparier(surface);
  if (!attendu) {
    EXPECT_FALSE(a.has_value()) << m::texte_methode(a->methode) << " " << m::texte_regle(a->regle);
    return;
  }
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->methode, attendu->methode);
  EXPECT_EQ(a->regle, attendu->regle) << m::texte_regle(a->regle);
  EXPECT_EQ(a->code, attendu->code);
  EXPECT_EQ(a->ambigu, attendu->ambigu);
  EXPECT_EQ(a->douteuse, attendu->douteuse);
  EXPECT_EQ(a->candidats, attendu->candidats);
  if (attendu->score) {
    EXPECT_DOUBLE_EQ(a->score, *attendu->score);
  }
}

struct Cas {
  const char* surface;
  std::optional<Attendu> attendu;
};

TEST(Apparier, EtapesContreJeanDupont) {
  const auto gz = index({personne("P1", {"Jean DUPONT"})});
  const Cas cas[] = {
      {" Jean DUPONT ", Attendu{MethodeAppariement::Exacte, {}, "P1", false, false, {}, 1.0}},
      {"jean dupont", Attendu{MethodeAppariement::Normalisee, {}, "P1", false, false, {}, 1.0}},
      {"JEAN-DUPONT", Attendu{MethodeAppariement::Normalisee}},
      {"JeanDupont", Attendu{MethodeAppariement::Normalisee}},  // par la soudure
      {"Dupont Jean", Attendu{MethodeAppariement::Phonetique, {}, "P1", false, false, {}, 1.0}},
      {"Jean Dupond", Attendu{MethodeAppariement::Phonetique, {}, "P1", false, false, {},
                              g::jaro_winkler("jean dupond", "jean dupont")}},
      {"Dupont", Attendu{MethodeAppariement::Approchee, RegleApprochee::DistanceCourte, "P1", false, false, {},
                         g::jaro_winkler("dupont", "dupont jean")}},
      {"Dupont Jehan", Attendu{MethodeAppariement::Approchee, RegleApprochee::Couverture}},
      // Les règles de distance le refusent déjà ; la fenêtre plus courte
      // « Jean Dupont » est la mention.
      {"Jean Dupont Paris", std::nullopt},
      {"Pour eux", std::nullopt},  // rien que des mots-outils
      {"le la", std::nullopt},     // deux particules : rien ne s'en approche
      {"Li", std::nullopt},        // clé de moins de trois caractères
      {"…", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cas) verifier(gz, c.surface, c.attendu);
}

TEST(Apparier, SousFormeEtGardeDesSousFormes) {
  const auto gz = index({organisation("O1", {"Coopérative Fruitière du Val"})});
  verifier(gz, "la Coopérative Fruitière du Val", std::nullopt);
  const auto val = gz.apparier("Val");
  ASSERT_TRUE(val.has_value());
  EXPECT_EQ(val->regle, RegleApprochee::SousForme);
  EXPECT_TRUE(val->ambigu);
  EXPECT_DOUBLE_EQ(val->score, g::jaro_winkler("val", "cooperative fruitiere du val"));
  EXPECT_LT(val->score, 0.5);
  // Une forme d'un seul mot significatif n'a pas de sous-forme à offrir.
  verifier(index({organisation("O1", {"Le Valdor"})}), "Valdors", Attendu{MethodeAppariement::Approchee, RegleApprochee::DistanceCourte, "O1"});
}

TEST(Apparier, Prefixe) {
  const auto gz = index({personne("P1", {"Jean Pierre Dupont"})});
  const Cas cas[] = {
      {"Jean-Pierre", Attendu{MethodeAppariement::Approchee, RegleApprochee::Prefixe, "P1", true}},
      {"Jeanpierre", Attendu{MethodeAppariement::Approchee, RegleApprochee::Prefixe, "P1", true}},
      {"Jean-Pierr", std::nullopt},
  };
  for (const auto& c : cas) verifier(gz, c.surface, c.attendu);
  // Préfixe trouvé mais similarité sous 0,8 : la règle échoue.
  const auto longue = index({organisation("O1", {"O Martin Vallée Fourrures Industrielles"})});
  verifier(longue, "Omartin", std::nullopt);
  verifier(longue, "O Martin", Attendu{MethodeAppariement::Approchee, RegleApprochee::Prefixe, "O1", true});
  // Sous cinq caractères de soudure, pas de préfixe.
  g::SeuilsGazetteer sans_distance;
  sans_distance.avec_distance_courte = sans_distance.avec_distance_moyenne = false;
  sans_distance.avec_sous_forme = false;
  verifier(index({personne("P1", {"Jean Pierre Dupont"})}, sans_distance), "Jean", std::nullopt);
}

TEST(Apparier, PlafondsDesReglesDeDistance) {
  // « valdorin » (8) contre « valdorumb » (9) : 3 éditions, au-delà de la
  // classe 2 de distance-courte, dans le budget de distance-moyenne.
  const auto valdorine = [](g::SeuilsGazetteer s) { return index({personne("P1", {"Valdorine"})}, s); };
  const Attendu moyenne{MethodeAppariement::Approchee, RegleApprochee::DistanceMoyenne};
  const Attendu courte{MethodeAppariement::Approchee, RegleApprochee::DistanceCourte};
  verifier(valdorine({}), "Valdorumbe", moyenne);
  verifier(valdorine({}), "Valdorimo", courte);    // 2 éditions
  verifier(valdorine({}), "Paldorimo", std::nullopt);  // 3 éditions, similarité 0,778 < 0,78

  g::SeuilsGazetteer plafond;
  plafond.plafond_distance = 2;
  verifier(valdorine(plafond), "Valdorumbe", std::nullopt);
  verifier(valdorine(plafond), "Valdorimo", courte);
  g::SeuilsGazetteer sans_moyenne;
  sans_moyenne.avec_distance_moyenne = false;
  verifier(valdorine(sans_moyenne), "Valdorumbe", std::nullopt);
  g::SeuilsGazetteer aucun;
  aucun.budget_distance_moyenne.valeur = g::BudgetDistance::Aucun{};
  verifier(valdorine(aucun), "Valdorumbe", std::nullopt);
  verifier(valdorine(aucun), "Valdorimo", courte);
  g::SeuilsGazetteer par_classe;
  par_classe.budget_distance_moyenne.valeur = g::BudgetDistance::ParClasse{{0, 0, 3, 0}};
  verifier(valdorine(par_classe), "Valdorumbe", moyenne);
  par_classe.budget_distance_moyenne.valeur = g::BudgetDistance::ParClasse{{0, 0, 2, 0}};
  verifier(valdorine(par_classe), "Valdorumbe", std::nullopt);

  // Classe 1 (« rubal », 5) : distance-courte tolère une édition.
  verifier(index({personne("P1", {"Rubal"})}), "Rubol", courte);
  verifier(index({personne("P1", {"Rubal"})}), "Ribol", std::nullopt);  // 2 éditions, similarité 0,76
  // Classe 0 (« lu ») : aucune édition pour distance-courte ; distance-moyenne
  // accepte « lup » (budget 2).
  // (« loup » est un mot ordinaire : la porte des mots communs, levée ici,
  // l'écarterait avant les règles.)
  g::SeuilsGazetteer sans_communs;
  sans_communs.rejeter_mots_communs = false;
  verifier(index({personne("P1", {"Lou"})}, sans_communs), "Loup", moyenne);
  verifier(index({personne("P1", {"Lou"})}), "Loup", std::nullopt);
  sans_moyenne.rejeter_mots_communs = false;
  verifier(index({personne("P1", {"Lou"})}, sans_moyenne), "Loup", std::nullopt);
}

TEST(Apparier, EgalitesEtCandidats) {
  {
    const auto gz = index({personne("P1", {"Jean DUPONT"}), personne("P2", {"Jeanne DUPONT"})});
    verifier(gz, "Dupont", Attendu{MethodeAppariement::Approchee, RegleApprochee::DistanceCourte, "P1", true, false, {"P1", "P2"}});
  }
  {
    // Scores égaux : l'entrée la plus ancienne l'emporte.
    const auto gz = index({personne("P2", {"Jean Dupont"}), personne("P1", {"Jean Dupont"})});
    verifier(gz, "Dupont", Attendu{MethodeAppariement::Approchee, RegleApprochee::DistanceCourte, "P2", true, false, {"P1", "P2"}});
    verifier(gz, "Dupont Jean", Attendu{MethodeAppariement::Phonetique, {}, "P2", true, false, {"P1", "P2"}, 1.0});
    verifier(gz, "jean dupont", Attendu{MethodeAppariement::Normalisee, {}, "P2", true, false, {"P1", "P2"}});
  }
  {
    const auto gz = index({personne("P1", {"Martin"}), personne("P2", {"Martin"})});
    verifier(gz, "Martin", Attendu{MethodeAppariement::Exacte, {}, "P1", true, false, {"P1", "P2"}});
  }
  {
    // Deux entrées d'un même code : un seul code, rien d'ambigu.
    const auto gz = index({personne("P1", {"Martin"}), personne("P1", {"Martin"})});
    verifier(gz, "Martin", Attendu{MethodeAppariement::Exacte});
  }
}

TEST(Apparier, FormesDouteuses) {
  {
    const auto gz = index({personne("P1", {"Martin"}, {"Martin"}), personne("P2", {"Martin"}, {"Martin"})});
    verifier(gz, "Martin", Attendu{MethodeAppariement::Exacte, {}, "P1", true, true, {"P1", "P2"}});
    verifier(gz, "MARTIN", Attendu{MethodeAppariement::Normalisee, {}, "P1", true, true, {"P1", "P2"}});
  }
  {
    // Douteuse pour P2 seulement : pas de marque.
    const auto gz = index({personne("P1", {"Martin"}), personne("P2", {"Martin"}, {"Martin"})});
    verifier(gz, "Martin", Attendu{MethodeAppariement::Exacte, {}, "P1", true, false, {"P1", "P2"}});
  }
  {
    const auto gz = index({personne("P1", {"Martin", "Paul Martin"}, {"Martin"})});
    verifier(gz, "Martin", Attendu{MethodeAppariement::Exacte, {}, "P1", true, true});
    verifier(gz, "Paul Martin", Attendu{MethodeAppariement::Exacte});
  }
}

TEST(Apparier, Brides) {
  const auto gz = index({personne("P1", {"Jean Dupont"})}, {}, {"P1"});
  verifier(gz, "jean dupont", Attendu{MethodeAppariement::Normalisee});
  verifier(gz, "Jean Dupond", std::nullopt);
  verifier(gz, "Dupont", std::nullopt);
}

TEST(Apparier, MotsOrdinaires) {
  const auto gz = index({personne("P1", {"Pierre Tour"})});
  verifier(gz, "pour eux", std::nullopt);
  g::SeuilsGazetteer sans_outils;
  sans_outils.rejeter_mots_outils = false;
  // Sans la porte des mots-outils, « pour » va jusqu'aux règles approchées.
  verifier(index({personne("P1", {"Pierre Pour"})}, sans_outils), "Pour",
           Attendu{MethodeAppariement::Approchee, RegleApprochee::SousForme, "P1", true});
  verifier(index({personne("P1", {"Pierre Pour"})}), "Pour",
           Attendu{MethodeAppariement::Approchee, RegleApprochee::SousForme, "P1", true});  // « pour » est un mot de la table
  // Mot du lexique seul, sans capitale : jamais pour un nom plus long.
  verifier(index({personne("P1", {"Pierre Pour"})}), "pour", std::nullopt);
  g::SeuilsGazetteer communs;
  communs.rejeter_mots_communs = true;
  verifier(index({personne("P1", {"Jean Dupont"})}, communs), "dossier projet", std::nullopt);
}

TEST(JetonInteressant, ClesEtPrefixesConnus) {
  const auto gz = index({personne("P1", {"Jean DUPONT"})});
  EXPECT_FALSE(gz.jeton_interessant("de"));
  EXPECT_FALSE(gz.jeton_interessant(""));
  EXPECT_TRUE(gz.jeton_interessant("dupontel"));  // « dupont » en tête
  EXPECT_FALSE(gz.jeton_interessant("xyz"));
  EXPECT_TRUE(gz.jeton_interessant("dupond"));    // même clé phonétique
  EXPECT_TRUE(gz.jeton_interessant("jan"));       // « j2 » à une édition
  EXPECT_TRUE(gz.jeton_interessant("jeandu"));    // début d'une soudure connue
  // Début d'un mot connu : seulement à partir de cinq caractères.
  const auto valdorine = index({personne("P1", {"Valdorine"})});
  EXPECT_FALSE(valdorine.jeton_interessant("vald"));
  EXPECT_TRUE(valdorine.jeton_interessant("valdo"));
  EXPECT_TRUE(valdorine.jeton_interessant("valdorix"));  // clé « valdorik » à une édition
}

}  // namespace

// Passage des constats au juge, verdict de la table et verdict d'envoi.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arbitre.hpp"
#include "erreur.hpp"
#include "scan.hpp"

namespace a = pseudonymisation::arbitre;
namespace m = pseudonymisation::modele;
namespace s = pseudonymisation::scan;
using pseudonymisation::Erreur;
using s::TypeConstat;
using s::VarianteIndexee;

namespace {

// Scripted judge: a test sets its destination, subject and answers, then reads back what it was
// sent. The records are mutable because the interface methods that fill them are const.
class JugeFactice : public a::ArbitreContextuel {
 public:
  a::DestinationJuge destination_ = a::PosteLocal{};
  a::SujetArbitrage sujet_ = a::SujetArbitrage::Constats;
  std::vector<a::VerdictArbitre> reponse;
  // Replaced at each batch, whereas zones and lots accumulate. After several batches it would show
  // the last one.
  mutable std::vector<a::PassageArbitre> recus;
  mutable std::vector<std::pair<std::size_t, std::size_t>> zones;
  mutable std::size_t lots = 0;

  a::VerdictArbitre arbitrer(std::string_view, std::string_view) const override {
    return a::VerdictArbitre::SansVerdict;
  }
  a::DestinationJuge destination() const override { return destination_; }
  // Returns the prepared answers as they are, even when their number does not match the passages.
  // The test on wrong lengths depends on this.
  std::vector<a::VerdictArbitre> arbitrer_lot(const std::vector<a::PassageArbitre>& passages) const override {
    ++lots;
    recus = passages;
    return reponse;
  }
  a::SujetArbitrage sujet() const override { return sujet_; }
  void declarer_avancement(std::size_t zone, std::size_t nb) const override { zones.emplace_back(zone, nb); }
};

// nb is used just when a variant is given; otherwise the count stays unset, as in findings that do
// not come from a whole form.
s::ConstatScan constat(std::vector<std::string> codes, std::size_t debut, std::size_t fin, TypeConstat type,
                       std::optional<VarianteIndexee> variante = std::nullopt, std::size_t nb = 0,
                       bool douteuse = false) {
  s::ConstatScan c;
  c.codes = std::move(codes);
  c.debut = debut;
  c.fin = fin;
  c.type_constat = type;
  c.variante = variante;
  if (variante) c.nb_caracteres = nb;
  c.douteuse = douteuse;
  return c;
}

// « Le cabinet Dupontel. Martin et Durand ont appelé le 01 23 45 67 89. »
const std::string kTexte = "Le cabinet Dupontel. Martin et Durand ont appelé le 01 23 45 67 89.";

// Five findings of which three go to the judge: the token, the raw substring and the doubtful full
// form. The sure full form and the telephone do not. Positions count characters: the telephone
// starts at 52, though the é before it makes that byte 53. Other tests pick elements by index, so
// the order matters.
std::vector<s::ConstatScan> constats_du_texte() {
  return {
      constat({"P1"}, 11, 19, TypeConstat::JetonContenant, std::nullopt, 0, true),                 // Dupontel
      constat({"P2"}, 21, 27, TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere, 6, false),  // Martin
      constat({"P3"}, 31, 36, TypeConstat::SousChaineBrute, std::nullopt, 0, false),               // Duran
      constat({"P3"}, 31, 37, TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere, 6, true),   // Durand
      constat({"tel"}, 52, 66, TypeConstat::MotifTelephone),
  };
}

m::TableCorrespondance table_validee() {
  m::TableCorrespondance t;
  t.dossier = "dossier-local";
  m::EntreeCorrespondance e;
  e.code = "P1";
  e.formes_reelles = {"Jean Dupont"};
  t.entrees.push_back(e);
  t.validee_le = "2026-03-01T10:00:00+00:00";
  // Computed last, so that it covers the final content. A test that changes an entry afterwards
  // gets a table whose stored fingerprint no longer matches.
  t.validee_empreinte = t.empreinte_pour_validation();
  return t;
}

}  // namespace

TEST(ArbitrerConstats, SansJugeRienNeBouge) {
  const auto [restants, bilan] = s::arbitrer_constats(kTexte, constats_du_texte(), nullptr);
  EXPECT_EQ(restants, constats_du_texte());
  s::BilanArbitrageConstats attendu;
  // Findings that cannot be judged are counted even without a judge, while the other counters keep
  // their initial values.
  attendu.non_arbitrables = 2;  // forme complète sûre et téléphone
  EXPECT_EQ(bilan, attendu);
  // Having no judge is a choice and not a breakdown, so no reason is reported.
  EXPECT_EQ(bilan.pourquoi_non_concluante(), std::nullopt);
}

// In each case the judge must be set aside before it receives any text, and the matching flag must
// say why.
TEST(ArbitrerConstats, JugeRefuseOuMalConfigure) {
  const struct {
    const char* nom;
    a::DestinationJuge destination;
    a::SujetArbitrage sujet;
    bool destination_refusee;
    bool juge_des_mentions;
  } cas[] = {
      {"destination non déclarée", a::NonDeclaree{}, a::SujetArbitrage::Constats, true, false},
      {"hors du poste sans prérequis", a::EndpointOperateur{"http://10.0.0.2:1234"}, a::SujetArbitrage::Constats,
       true, false},
      {"juge des mentions", a::PosteLocal{}, a::SujetArbitrage::Mentions, false, true},
  };
  for (const auto& c : cas) {
    JugeFactice juge;
    juge.destination_ = c.destination;
    juge.sujet_ = c.sujet;
    // These answers would discard all three submitted findings if they were read, so an unchanged
    // list shows that they had no effect.
    juge.reponse = {a::VerdictArbitre::Contenu, a::VerdictArbitre::Contenu, a::VerdictArbitre::Contenu};
    const auto [restants, bilan] = s::arbitrer_constats(kTexte, constats_du_texte(), &juge);
    EXPECT_EQ(restants, constats_du_texte()) << c.nom;
    // Beyond the result, this checks that no passage left for the judge at all.
    EXPECT_EQ(juge.lots, 0u) << c.nom;
    EXPECT_EQ(bilan.destination_refusee, c.destination_refusee) << c.nom;
    EXPECT_EQ(bilan.juge_des_mentions, c.juge_des_mentions) << c.nom;
    EXPECT_EQ(bilan.soumis, 0u) << c.nom;
    EXPECT_EQ(bilan.non_arbitrables, 2u) << c.nom;
  }
}

TEST(ArbitrerConstats, ChaqueVerdictDuJuge) {
  JugeFactice juge;
  juge.sujet_ = static_cast<a::SujetArbitrage>(7);  // toute valeur non nulle se lit « constats »
  // One answer of each kind: Contenu discards the finding, Nom keeps it, and a value outside the
  // enumeration is treated as no verdict, which also keeps it.
  juge.reponse = {a::VerdictArbitre::Contenu, a::VerdictArbitre::Nom, static_cast<a::VerdictArbitre>(9)};
  const auto [restants, bilan] = s::arbitrer_constats(kTexte, constats_du_texte(), &juge);

  // Soumis dans l'ordre : le jeton, la sous-chaîne, la forme douteuse.
  const std::vector<a::PassageArbitre> attendus = {
      {"Dupontel", "Le cabinet Dupontel."},
      {"Duran", "Martin et Durand ont appelé le 01 23 45 67 89."},
      {"Durand", "Martin et Durand ont appelé le 01 23 45 67 89."},
  };
  // Each passage pairs the surface with the sentence around it and not with the whole text.
  // "Duran" and "Durand" overlap but are submitted separately, since they are two findings.
  EXPECT_EQ(juge.recus, attendus);
  // Progress is declared once for the single batch, with both values at 1.
  EXPECT_EQ(juge.zones, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}}));

  auto gardes = constats_du_texte();
  gardes.erase(gardes.begin());  // « Contenu » écarte le jeton
  // The remaining findings keep their original order, those that were not submitted included.
  EXPECT_EQ(restants, gardes);
  EXPECT_EQ(bilan.soumis, 3u);
  EXPECT_EQ(bilan.ecartes, 1u);
  // Findings without a verdict are counted among those maintained: of 3 submitted, 1 is discarded
  // and 2 kept, one of these for lack of a readable answer.
  EXPECT_EQ(bilan.maintenus, 2u);
  EXPECT_EQ(bilan.sans_verdict, 1u);
  EXPECT_EQ(bilan.non_arbitrables, 2u);
  EXPECT_EQ(bilan.pourquoi_non_concluante(), std::nullopt);
}

TEST(ArbitrerConstats, ReponseDeLongueurFausseIgnoree) {
  // Three passages are submitted, so 2, 4 and 0 answers are all wrong lengths. The answer is then
  // dropped as a whole: with 2 verdicts for 3 passages, nothing tells which passage each belongs
  // to, and discarding on a guess could let a real name through.
  for (std::size_t n : {2u, 4u, 0u}) {
    JugeFactice juge;
    juge.reponse.assign(n, a::VerdictArbitre::Contenu);
    const auto [restants, bilan] = s::arbitrer_constats(kTexte, constats_du_texte(), &juge);
    EXPECT_EQ(restants, constats_du_texte()) << n;
    EXPECT_EQ(bilan.soumis, 3u);
    EXPECT_EQ(bilan.maintenus, 3u);
    EXPECT_EQ(bilan.sans_verdict, 3u);
    EXPECT_EQ(bilan.ecartes, 0u);
    // Every submitted finding came back without a verdict, which makes the arbitration
    // inconclusive.
    EXPECT_EQ(bilan.pourquoi_non_concluante(),
              "les 3 constat(s) soumis sont tous revenus sans verdict lisible (juge injoignable, réponse illisible, "
              "ou budget de jetons épuisé)");
  }
}

TEST(ArbitrerConstats, RienDArbitrableRienDeSoumis) {
  JugeFactice juge;
  // The sure full form and the telephone, neither of which can be judged. With nothing to submit,
  // the judge is not called and no progress is declared.
  std::vector<s::ConstatScan> surs = {constats_du_texte()[1], constats_du_texte()[4]};
  const auto [restants, bilan] = s::arbitrer_constats(kTexte, surs, &juge);
  EXPECT_EQ(restants, surs);
  EXPECT_EQ(juge.lots, 0u);
  EXPECT_TRUE(juge.zones.empty());
  EXPECT_EQ(bilan.soumis, 0u);
  EXPECT_EQ(bilan.non_arbitrables, 2u);
  // Zero submitted and zero without verdict are equal, but this must not be taken for a judge that
  // failed to answer.
  EXPECT_EQ(bilan.pourquoi_non_concluante(), std::nullopt);
}

// Several reasons can hold at once. The refused destination comes first, then the wrong subject,
// and each flag is cleared in turn to reveal the next.
TEST(PourquoiNonConcluante, PremiereRaisonQuiTient) {
  s::BilanArbitrageConstats b;
  b.destination_refusee = true;
  b.juge_des_mentions = true;
  EXPECT_EQ(b.pourquoi_non_concluante(),
            "le juge fourni pour les constats ne déclare pas la destination des surfaces réelles qu'il reçoit "
            "(poste local ou endpoint déclaré par l'opérateur) — aucun constat n'a été soumis");
  b.destination_refusee = false;
  EXPECT_EQ(b.pourquoi_non_concluante(),
            "le juge fourni pour les constats est configuré pour les MENTIONS (texte source), pas pour les constats "
            "du scan (texte déjà pseudonymisé) — aucun constat n'a été soumis");
  b.juge_des_mentions = false;
  // One readable verdict out of two is enough for the arbitration to count as having taken place.
  b.soumis = 2;
  b.sans_verdict = 1;
  EXPECT_EQ(b.pourquoi_non_concluante(), std::nullopt);
}

TEST(VerdictTable, RefusTantQueLaRelectureNAPasVuLEtatCourant) {
  EXPECT_TRUE(s::verdict_table(table_validee()).has_value());

  // Three ways to lose validation, each with its own message: no validation at all, a date without
  // a fingerprint, and a fingerprint that no longer matches.
  auto jamais = table_validee();
  jamais.validee_le.reset();
  jamais.validee_empreinte.reset();
  EXPECT_EQ(s::verdict_table(jamais).error(),
            Erreur::envoi_bloque("table de correspondance non validée par la relecture humaine"));

  auto sans_empreinte = table_validee();
  sans_empreinte.validee_empreinte.reset();
  EXPECT_EQ(s::verdict_table(sans_empreinte).error(),
            Erreur::envoi_bloque("table validée sans empreinte de validation (validation antérieure à la correction "
                                 "du 2026-08-24) : re-valider la table par la relecture avant tout envoi"));

  auto modifiee = table_validee();
  // The date and the stored fingerprint are left in place; the added form alone makes the
  // recomputed fingerprint differ.
  modifiee.entrees[0].formes_reelles.push_back("Dupont");
  EXPECT_EQ(s::verdict_table(modifiee).error(),
            Erreur::envoi_bloque("le contenu de la table a été modifié depuis sa validation (empreinte différente) : "
                                 "la relecture humaine n'a pas vu l'état courant — re-valider avant tout envoi"));
}

TEST(VerdictEnvoiArbitre, SansConstatSeuleLaTableCompte) {
  // A failed arbitration does not block by itself: with no finding left, there is nothing it could
  // have cleared.
  s::BilanArbitrageConstats panne;
  panne.destination_refusee = true;
  EXPECT_TRUE(s::verdict_envoi_arbitre(table_validee(), {}, panne).has_value());
  // Just the date is removed here and the fingerprint stays, yet the message is that of a table
  // never validated. The date is thus checked before the fingerprint.
  auto jamais = table_validee();
  jamais.validee_le.reset();
  EXPECT_EQ(s::verdict_envoi_arbitre(jamais, {}, {}).error().detail,
            "table de correspondance non validée par la relecture humaine");
  // This variant receives no table, so an empty list of findings is enough for it to accept.
  EXPECT_TRUE(s::verdict_envoi({}).has_value());
}

TEST(VerdictEnvoiArbitre, EtatDuScanRegroupeParEspece) {
  const struct {
    const char* nom;
    std::vector<s::ConstatScan> constats;
    // Findings are grouped by type, variant and length, and a group shows each code once: two
    // occurrences of P1 give "2 forme complète ... (P1)". Codes sort as bytes, so P10 comes before
    // P2, but lengths sort as numbers, so 6 comes before 11.
    const char* attendu;
  } cas[] = {
      {"exemple",
       {constat({"P1"}, 0, 6, TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere, 6),
        constat({"P1"}, 10, 16, TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere, 6),
        constat({"tel"}, 20, 34, TypeConstat::MotifTelephone)},
       "3 occurrence(s) résiduelle(s) détectée(s) — 2 forme complète [forme entière, 6 car.] (P1) ; 1 téléphone "
       "(regex) (tel)"},
      {"codes en ordre des octets",
       {constat({"P2"}, 0, 4, TypeConstat::JetonContenant), constat({"P10"}, 5, 9, TypeConstat::JetonContenant)},
       "2 occurrence(s) résiduelle(s) détectée(s) — 2 jeton contenant (P10 P2)"},
      {"groupes par libellés puis par compte",
       {constat({"tel"}, 0, 4, TypeConstat::MotifTelephone),
        constat({"P1", "P3"}, 5, 9, TypeConstat::FormeComplete, VarianteIndexee::JetonDePersonne, 4),
        constat({"P1"}, 10, 20, TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere, 11),
        constat({"O1"}, 21, 30, TypeConstat::SousChaineBrute),
        constat({"P2"}, 31, 40, TypeConstat::FormeComplete, VarianteIndexee::FormeEntiere, 6),
        constat({"iban"}, 41, 60, TypeConstat::MotifIban)},
       "6 occurrence(s) résiduelle(s) détectée(s) — 1 IBAN (regex) (iban) ; 1 forme complète [forme entière, 6 "
       "car.] (P2) ; 1 forme complète [forme entière, 11 car.] (P1) ; 1 forme complète [jeton de personne isolé, 4 "
       "car.] (P1 P3) ; 1 sous-chaîne brute (O1) ; 1 téléphone (regex) (tel)"},
  };
  // With an empty summary the arbitrated verdict must give the same text as the plain one, so both
  // are held to the same expected message.
  for (const auto& c : cas) {
    EXPECT_EQ(s::verdict_envoi_arbitre(table_validee(), c.constats, {}).error(), Erreur::envoi_bloque(c.attendu))
        << c.nom;
    EXPECT_EQ(s::verdict_envoi(c.constats).error(), Erreur::envoi_bloque(c.attendu)) << c.nom;
  }
}

TEST(VerdictEnvoiArbitre, ArbitrageQuiNAPasEuLieu) {
  const std::vector<s::ConstatScan> jetons = {constat({"P1"}, 0, 4, TypeConstat::JetonContenant, {}, 0, true),
                                              constat({"P2"}, 5, 9, TypeConstat::JetonContenant, {}, 0, true)};
  // Both submitted findings came back without a readable verdict. The refusal then leads with the
  // failed arbitration and puts the raw state in brackets, since these tokens may be mere noise.
  s::BilanArbitrageConstats muet;
  muet.soumis = 2;
  muet.maintenus = 2;
  muet.sans_verdict = 2;
  EXPECT_EQ(s::verdict_envoi_arbitre(table_validee(), jetons, muet).error(),
            Erreur::envoi_bloque(
                "⛔ L'ARBITRAGE DES CONSTATS N'A PAS EU LIEU : les 2 constat(s) soumis sont tous revenus sans verdict "
                "lisible (juge injoignable, réponse illisible, ou budget de jetons épuisé). Ce refus ne dit donc RIEN "
                "de l'état du texte — corriger le juge et relancer avant d'en conclure quoi que ce soit. (État brut "
                "du scan : 2 occurrence(s) résiduelle(s) détectée(s) — 2 jeton contenant (P1 P2))"));

  // Adding a full form reverses the message: the raw state comes first and the failed arbitration
  // becomes a side remark. A sure full form does not depend on the judge, so a breakdown must not
  // make it look doubtful.
  std::vector<s::ConstatScan> avec_forme = jetons;
  avec_forme.push_back(constat({"P3"}, 10, 16, TypeConstat::FormeComplete, VarianteIndexee::Soudure, 6));
  s::BilanArbitrageConstats mentions;
  mentions.juge_des_mentions = true;
  EXPECT_EQ(s::verdict_envoi_arbitre(table_validee(), avec_forme, mentions).error(),
            Erreur::envoi_bloque(
                "3 occurrence(s) résiduelle(s) détectée(s) — 1 forme complète [soudure, 6 car.] (P3) ; 2 jeton "
                "contenant (P1 P2)\n⚠ Ce refus porte au moins une `forme complète` — une identité présente TELLE "
                "QUELLE dans le texte sortant. Elle n'a jamais été soumise à aucun juge et ne dépend d'aucune panne : "
                "elle est réelle. (Par ailleurs, l'arbitrage des constats de bruit n'a pas eu lieu : le juge fourni "
                "pour les constats est configuré pour les MENTIONS (texte source), pas pour les constats du scan "
                "(texte déjà pseudonymisé) — aucun constat n'a été soumis — d'autres constats peuvent donc être du "
                "bruit.)"));
}

TEST(VerdictEnvoiArbitre, UnVerdictLisibleSuffitALaConfiance) {
  // Le juge écarte l'un des deux jetons et ne dit rien de l'autre : le refus
  // est l'état brut.
  JugeFactice juge;
  juge.reponse = {a::VerdictArbitre::Contenu, a::VerdictArbitre::SansVerdict};
  std::vector<s::ConstatScan> jetons = {constats_du_texte()[0], constats_du_texte()[2]};
  auto [restants, bilan] = s::arbitrer_constats(kTexte, jetons, &juge);
  // Contenu removes the first finding, and SansVerdict leaves the raw substring in place. With one
  // missing verdict out of two, the refusal carries no warning about the judge.
  ASSERT_EQ(restants.size(), 1u);
  EXPECT_EQ(bilan.pourquoi_non_concluante(), std::nullopt);
  EXPECT_EQ(s::verdict_envoi_arbitre(table_validee(), restants, bilan).error(),
            Erreur::envoi_bloque("1 occurrence(s) résiduelle(s) détectée(s) — 1 sous-chaîne brute (P3)"));
}

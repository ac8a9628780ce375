// Les décisions de relecture et l'attestation d'une table.
#include <gtest/gtest.h>

#include "relecture.hpp"
#include "soutien/depot_memoire.hpp"
#include "test_correspondance_outils.hpp"

using namespace pseudonymisation;
using namespace pseudonymisation::modele;
using namespace pseudonymisation::relecture;
using ::essais::avec;
using ::essais::faux_organisation;
using ::essais::faux_personne;
using ::essais::organisation;
using ::essais::personne;

namespace {

using D = DecisionRelecture;
// Serves both as the depot's fixed clock and as the attestation timestamp, so the tests can
// compare the stored text exactly.
constexpr char kDate[] = "2024-05-06T07:08:09+00:00";

// The tests index `entrees` directly, so the order matters: 0 is P1, 1 is P2 and 2 is O1. Each
// entry already has its pseudonym, which attestation requires.
TableCorrespondance table_tiree() {
  TableCorrespondance t = ::essais::table_de({
      avec(personne("P1", {"Jean Martin"}, Genre::Masculin), faux_personne("Clément", "Delatour")),
      avec(personne("P2", {"Claire Dubois"}, Genre::Feminin), faux_personne("Iris", "Corbineau")),
      avec(organisation("O1", {"Acme Industries"}), faux_organisation("Lumeris", "Conseil")),
  });
  // "Dupont" is claimed by P1 and P2 but is in neither entry's list of real forms, so settling the
  // dispute has a visible effect: the form leaves this list and joins one entry.
  t.formes_contestees.push_back({"Dupont", {"P1", "P2"}});
  return t;
}

// Takes the table by value and returns it attested without going through `valider_table`, so tests
// of other decisions don't depend on that function. The fingerprint comes from the table's content
// as it stands here, so later edits call for a new one.
TableCorrespondance validee(TableCorrespondance t) {
  t.validee_le = kDate;
  t.validee_empreinte = t.empreinte_pour_validation();
  return t;
}

// Offsets are half-open: in "aaaa bbbb cccc", 5 to 9 covers "bbbb" and leaves out the space on
// either side.
SegmentPropose propose(std::uint64_t ordre, std::uint64_t debut, std::uint64_t fin, Sensibilite s,
                       OrigineSensibilite o = OrigineSensibilite::defaut) {
  SegmentPropose p;
  p.ordre = ordre;
  p.debut = debut;
  p.fin = fin;
  p.sensibilite = s;
  p.origine_sensibilite = o;
  return p;
}

// Un document D001 : un segment basse, un segment haute marqué par une
// règle, un segment haute confirmé à la main.
class Relecture : public ::testing::Test {
 protected:
  // The three segments cover the cases that matter to a derogation: order 0 is not `haute`, order
  // 1 is `haute` but set by a rule, and order 2 is `haute` and already confirmed.
  void SetUp() override {
    ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt,
                                       {"aaaa bbbb cccc", "e1",
                                        {propose(0, 0, 4, Sensibilite::basse),
                                         propose(1, 5, 9, Sensibilite::haute, OrigineSensibilite::regle),
                                         propose(2, 10, 14, Sensibilite::haute, OrigineSensibilite::validation)},
                                        FormatSource::txt}));
  }
  // Works on the fixture's own depot, table and pending list, so effects accumulate from one call
  // to the next within a test.
  Resultat<void> appliquer(const D& d) { return appliquer_decision(depot, table, d, en_attente); }

  pseudonymisation::essais::DepotMemoire depot{[] { return std::string(kDate); }};
  // Starts out attested, so a test can see whether a decision erases the attestation or leaves it
  // alone.
  TableCorrespondance table = validee(table_tiree());
  std::vector<DerogationSegment> en_attente;
};

}  // namespace

// Pairs accepted and refused decisions of the same kinds. For example, "Jean Martin" can't be
// imposed on P1, whose real form it is, while "Paul Verdier" can; P3 can't win "Dupont" because it
// wasn't a claimant, while P2 can, even when the form is typed in capitals.
TEST_F(Relecture, LesDecisionsDeTableEffacentLAttestationMemeRefusees) {
  struct Cas {
    D decision;
    bool reussit;
  } cas[] = {
      {{D::Retirer{"P1"}}, true},
      {{D::Retirer{"P9"}}, false},
      {{D::Imposer{"P1", "Jean Martin"}}, false},
      {{D::Imposer{"P1", "Paul Verdier"}}, true},
      {{D::ChangerGenre{"P9", Genre::Feminin}}, false},
      {{D::ChangerSecteur{"O1", std::string("santé")}}, true},
      {{D::TrancherForme{"dupont", "P3"}}, false},
      {{D::TrancherForme{"DUPONT", "P2"}}, true},
  };
  for (const Cas& c : cas) {
    // Rebuilt for each case: the first decision removes P1, which later cases need, and an
    // attestation already erased would make the two checks below pass for nothing.
    table = validee(table_tiree());
    const auto r = appliquer(c.decision);
    EXPECT_EQ(r.has_value(), c.reussit) << (r ? "" : r.error().affichage());
    EXPECT_FALSE(table.validee_le);
    EXPECT_FALSE(table.validee_empreinte);
  }
  // Decisions on the table, accepted or refused, queue no segment derogation.
  EXPECT_TRUE(en_attente.empty());
}

TEST_F(Relecture, ChangerGenreOuSecteurPuisTirerDeNouveau) {
  // A copy, since the decision replaces the entry's pseudonym and the old one is needed for the
  // comparison.
  const auto ancien = table.entrees[0].pseudonyme;
  ASSERT_TRUE(appliquer({D::ChangerGenre{"P1", Genre::Feminin}}));
  EXPECT_EQ(table.entrees[0].genre, Genre::Feminin);
  EXPECT_EQ(table.entrees[0].tirages, 1u);
  EXPECT_NE(table.entrees[0].pseudonyme, ancien);

  ASSERT_TRUE(appliquer({D::ChangerSecteur{"O1", std::string("santé")}}));
  EXPECT_EQ(table.entrees[2].secteur, "santé");
  EXPECT_EQ(table.entrees[2].tirages, 1u);
  // An empty optional clears the sector. That counts as a change too, so O1 goes from one draw to
  // two.
  ASSERT_TRUE(appliquer({D::ChangerSecteur{"O1", std::nullopt}}));
  EXPECT_FALSE(table.entrees[2].secteur);
  EXPECT_EQ(table.entrees[2].tirages, 2u);

  EXPECT_EQ(appliquer({D::ChangerGenre{"P9", Genre::Feminin}}).error(),
            Erreur::decision_invalide("entrée inconnue : P9"));
  EXPECT_EQ(appliquer({D::ChangerSecteur{"P9", std::nullopt}}).error(),
            Erreur::decision_invalide("entrée inconnue : P9"));
}

TEST_F(Relecture, TrancherUneFormeContestee) {
  // The message gives the length of the typed form, here 6 for "Dupond", rather than the form
  // itself.
  EXPECT_EQ(appliquer({D::TrancherForme{"Dupond", "P1"}}).error(),
            Erreur::decision_invalide("aucune forme contestée ne correspond à la forme saisie (6 caractère(s))"));
  EXPECT_EQ(appliquer({D::TrancherForme{"Dupont", "P3"}}).error(),
            Erreur::decision_invalide("la forme saisie ne se disputait pas entre P3 (codes en litige : P1, P2)"));
  // The two refusals above must leave the dispute open, or the accepted decision below would have
  // nothing to settle.
  ASSERT_EQ(table.formes_contestees.size(), 1u);
  ASSERT_TRUE(appliquer({D::TrancherForme{"DUPONT", "P2"}}));
  EXPECT_TRUE(table.formes_contestees.empty());
  // The form is appended after the existing ones with the spelling held in the dispute, "Dupont",
  // not the "DUPONT" that was typed.
  EXPECT_EQ(table.entrees[1].formes_reelles, (std::vector<std::string>{"Claire Dubois", "Dupont"}));
}

TEST_F(Relecture, DecisionsDeSegment) {
  // Snapshot that includes the attestation, compared at the end to show that none of the segment
  // decisions altered either.
  const TableCorrespondance avant = table;
  // Refusée tant que la sensibilité vient d'une règle.
  EXPECT_EQ(appliquer({D::Deroger{"D001", 1, "nécessaire"}}).error(),
            Erreur::decision_invalide(
                "dérogation refusée : la sensibilité du segment (D001, ordre 1) n'a pas été confirmée par validation "
                "humaine — la confirmer d'abord (décision confirmer_sensibilite)"));
  // The level stays `haute`; what changes is its origin, from rule to validation, and that is what
  // unlocks the derogation refused just above.
  ASSERT_TRUE(appliquer({D::ConfirmerSensibilite{"D001", 1, Sensibilite::haute}}));
  EXPECT_EQ(depot.segments_du_document("D001")->at(1).origine_sensibilite, OrigineSensibilite::validation);
  // Surrounding whitespace is trimmed from the reason before it is queued, as the expected list
  // below shows.
  ASSERT_TRUE(appliquer({D::Deroger{"D001", 1, "  nécessaire au dossier\n"}}));
  // A second derogation on the same segment is added after the first instead of replacing it.
  ASSERT_TRUE(appliquer({D::Deroger{"D001", 1, "encore"}}));
  EXPECT_EQ(en_attente, (std::vector<DerogationSegment>{{"D001-S0001", "nécessaire au dossier"},
                                                         {"D001-S0001", "encore"}}));

  // The cases with a bad reason use order 2, confirmed since `SetUp`, so they get past the
  // sensitivity checks and fail on the reason itself.
  struct Cas {
    D decision;
    Erreur erreur;
  } cas[] = {
      {{D::Deroger{"D001", 0, "motif"}},
       Erreur::decision_invalide("dérogation sur un segment non `haute` (D001, ordre 0)")},
      {{D::Deroger{"D001", 2, " \t "}}, Erreur::decision_invalide("dérogation sans motif (D001, ordre 2)")},
      {{D::Deroger{"D001", 2, "à la demande de Jean Martin"}},
       Erreur::decision_invalide("le motif de dérogation (D001, ordre 2) contient une forme réelle de la table ou "
                                 "un motif e-mail/téléphone — le reformuler sans nommer personne ni coordonnées")},
      {{D::Deroger{"D001", 2, "voir 06 12 34 56 78"}},
       Erreur::decision_invalide("le motif de dérogation (D001, ordre 2) contient une forme réelle de la table ou "
                                 "un motif e-mail/téléphone — le reformuler sans nommer personne ni coordonnées")},
      {{D::Deroger{"D001", 7, "motif"}}, Erreur::segment_introuvable("document D001, ordre 7")},
      {{D::ConfirmerSensibilite{"D001", 7, Sensibilite::haute}},
       Erreur::segment_introuvable("document D001, ordre 7")},
      {{D::ConfirmerSensibilite{"D404", 0, Sensibilite::basse}},
       Erreur::segment_introuvable("document D404, ordre 0")},
  };
  for (const Cas& c : cas) EXPECT_EQ(appliquer(c.decision), std::unexpected(c.erreur));
  // Still the two accepted earlier: a refused derogation queues nothing.
  EXPECT_EQ(en_attente.size(), 2u);
  // Les décisions de segment ne touchent jamais la table ni son attestation.
  EXPECT_EQ(table, avant);
}

TEST(RelectureValidation, AttesterLaTable) {
  TableCorrespondance t = table_tiree();
  // The timestamp is trimmed before storage. The table still holds its disputed form, so an open
  // dispute doesn't prevent attestation.
  ASSERT_TRUE(valider_table(t, "  2024-05-06T07:08:09+00:00 "));
  EXPECT_EQ(t.validee_le, kDate);
  EXPECT_EQ(t.validee_empreinte, t.empreinte_pour_validation());
  // Une seconde attestation remplace la première.
  ASSERT_TRUE(valider_table(t, "2025-01-01T00:00:00+00:00"));
  EXPECT_EQ(t.validee_le, "2025-01-01T00:00:00+00:00");

  // A blank timestamp is refused with the previous attestation intact, unlike the table decisions
  // above, which erase it even when they are refused.
  const TableCorrespondance avant = t;
  EXPECT_EQ(valider_table(t, " \n "), std::unexpected(Erreur::decision_invalide("validation sans horodatage")));
  EXPECT_EQ(t, avant);

  // Par la décision aussi.
  pseudonymisation::essais::DepotMemoire depot;
  std::vector<DerogationSegment> en_attente;
  TableCorrespondance u = table_tiree();
  // The decision route must leave the same matching fingerprint as the direct call.
  ASSERT_TRUE(appliquer_decision(depot, u, {D::Attester{kDate}}, en_attente));
  EXPECT_EQ(u.validee_empreinte, u.empreinte_pour_validation());
}

TEST(RelectureValidation, CodesReservesEtEntreesSansPseudonyme) {
  const std::string regex =
      " (« tel », « mail », « site », « iban », « siret », « siren » et « nir » sont réservés aux substitutions de "
      "l'étage regex)";
  const std::string jointure = " (le préfixe « ?? » et le caractère « | » sont réservés)";
  // An empty `refus` means the code is accepted. The reserved words are case-sensitive, so "tel"
  // fails and "TEL" passes; a lone question mark, as in "P?", is allowed because only the doubled
  // prefix is reserved.
  struct Cas {
    std::string code;
    std::optional<std::string> refus;
  } cas[] = {
      {"tel", "code d'entrée invalide : tel" + regex},   {"siren", "code d'entrée invalide : siren" + regex},
      {"TEL", std::nullopt},                               {"??0", "code d'entrée invalide : ??0" + jointure},
      {"P1|P2", "code d'entrée invalide : P1|P2" + jointure}, {"P?", std::nullopt},
  };
  for (const Cas& c : cas) {
    // A fresh, unattested table for each case, so an earlier success can't leave a date that would
    // upset the check after a refusal.
    TableCorrespondance t = table_tiree();
    t.entrees[1].code = c.code;
    const auto r = valider_table(t, kDate);
    if (c.refus) {
      EXPECT_EQ(r, std::unexpected(Erreur::donnee_invalide(*c.refus))) << c.code;
      EXPECT_FALSE(t.validee_le);
    } else {
      EXPECT_TRUE(r) << c.code;
    }
  }

  TableCorrespondance t = table_tiree();
  t.entrees[1].pseudonyme.reset();
  t.entrees[2].pseudonyme.reset();
  // Two entries lack a pseudonym, and the error names the first in table order, P2 rather than O1.
  EXPECT_EQ(valider_table(t, kDate), std::unexpected(Erreur::zozudanyme_manquant("P2")));
  EXPECT_FALSE(t.validee_le);
}

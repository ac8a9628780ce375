// Le contrat de DepotHote, en essais typés : chaque dépôt qui le met en
// œuvre (le dépôt en mémoire des essais du moteur, le dépôt de fichiers de
// l'application) les instancie avec son banc.
//
// Un banc se construit par défaut, avec une horloge figée sur `kDate`, et
// offre :
//   DepotHote& depot();
//   std::string trace_persistee();        // ce que la persistance tient
//   void faire_echouer_persistance();     // les écritures échouent…
//   void retablir_persistance();          // … jusqu'ici
//   std::vector<DocumentIngere> documents();
//   std::vector<Zozudanymisation> pseudonymisations();
//   std::vector<EntreeEnvoi> journal();
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "depot_hote.hpp"

namespace pseudonymisation::essais::contrat {

using namespace pseudonymisation::modele;

// Compared literally with the dates the store writes, so a bench's clock must return exactly this
// text, offset included.
inline constexpr char kDate[] = "2024-05-06T07:08:09+00:00";

// Sensitivity and its origin keep the defaults of SegmentPropose.
// UnEchecDePersistanceNeLaisseAucuneTrace relies on this when it expects basse after a failed
// change.
inline SegmentPropose propose(std::uint64_t ordre, std::uint64_t debut, std::uint64_t fin) {
  SegmentPropose s;
  s.ordre = ordre;
  s.debut = debut;
  s.fin = fin;
  return s;
}

inline ExtraitSegmente extrait(std::string texte, std::string empreinte, std::vector<SegmentPropose> segments) {
  return {std::move(texte), std::move(empreinte), std::move(segments), FormatSource::docx};
}

// nb_non_resolus is left at its default, which the comparison with z1 expects to be 0, while
// nb_ambigus is set to 1 so that the two counters cannot be confused.
inline TexteZozudanymise texte_pseudonymise(std::string empreinte, std::size_t nb_remplacements) {
  TexteZozudanymise t;
  t.texte = "texte";
  t.empreinte = std::move(empreinte);
  for (std::size_t i = 0; i < nb_remplacements; ++i) {
    // Entry i covers the one-character span [i, i + 1). The tests look only at how many entries
    // come back, not at their content.
    t.remplacements.push_back({i, i, i + 1, i, i + 1, "P1", false, false, OrigineRemplacement::exacte(), "X"});
  }
  t.nb_ambigus = 1;
  return t;
}

// The status is not set: the tests count on a new entry starting as Prepare.
inline EntreeEnvoi entree(std::string id, std::string document_id) {
  EntreeEnvoi e;
  e.id = std::move(id);
  e.document_id = std::move(document_id);
  e.dossier = "dossier-local";
  e.fournisseur = "poste-local";
  e.date_preparation = kDate;
  return e;
}

// gtest builds a new fixture for each test, hence a new Banc and an empty store; this is why ids
// start again at D001 every time.
template <typename Banc>
class ContratDepotHote : public ::testing::Test {
 protected:
  Banc banc;
};

// The suite is declared without any type. Each store's own test file supplies its bench through
// INSTANTIATE_TYPED_TEST_SUITE_P.
TYPED_TEST_SUITE_P(ContratDepotHote);

TYPED_TEST_P(ContratDepotHote, IngestionNumeroteTrieEtCopie) {
  auto& depot = this->banc.depot();
  // The orders arrive as 2, 0, 1 so that the sort is really exercised. The text has 12 characters
  // but 13 bytes in UTF-8, so a store counting bytes would fail below. The empty segment [5, 5)
  // must be accepted.
  auto premier = depot.ingerer_document("/src/a.docx", std::nullopt,
                                        extrait("Élise parle.", "e1", {propose(2, 6, 12), propose(0, 0, 5), propose(1, 5, 5)}));
  ASSERT_TRUE(premier.has_value()) << premier.error().affichage();
  EXPECT_EQ(premier->document.id, "D001");
  EXPECT_EQ(premier->document.nb_caracteres, 12u);
  EXPECT_EQ(premier->document.chemin_original, "/src/a.docx");
  EXPECT_EQ(premier->document.date_ingestion, kDate);
  ASSERT_EQ(premier->segments.size(), 3u);
  EXPECT_EQ(premier->segments[0].id, "D001-S0000");
  EXPECT_EQ(premier->segments[2].id, "D001-S0002");
  EXPECT_EQ(premier->segments[2].debut, 6u);

  // The opposite extremes: no path, an empty text with the segment [0, 0), and an order of 10000,
  // which must widen the four-digit id rather than be cut.
  auto second = depot.ingerer_document(std::nullopt, json::Json::object(), extrait("", "e2", {propose(10000, 0, 0)}));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->document.id, "D002");
  EXPECT_EQ(second->segments[0].id, "D002-S10000");

  EXPECT_EQ(*depot.segments_du_document("D001"), premier->segments);
  EXPECT_EQ(*depot.texte_du_document("D001"), "Élise parle.");
  // Unknown documents are treated differently by design of the contract: segments and map come
  // back empty, whereas asking for the text is an error.
  EXPECT_TRUE(depot.segments_du_document("D404")->empty());
  EXPECT_TRUE(depot.carte_du_document("D404")->empty());
  EXPECT_EQ(depot.texte_du_document("D404").error(), Erreur::donnee_invalide("document inconnu : D404"));
}

TYPED_TEST_P(ContratDepotHote, IngestionRefuseeNeChangeRien) {
  auto& depot = this->banc.depot();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e1", {})).has_value());
  // Snapshot taken after the one valid ingestion; the end of the test compares against it to show
  // that no refusal wrote anything.
  const std::string etat = this->banc.trace_persistee();
  struct Cas {
    ExtraitSegmente extrait;
    std::string detail;
  };
  // Each case breaks one rule. The last three use the new fingerprint e2, otherwise the duplicate
  // check could hide the one under test. In the final case both segments have valid bounds, [0, 3)
  // and [3, 3), so only the repeated order can be refused.
  const std::vector<Cas> cas = {
      {extrait("autre", "e1", {}), "document déjà ingéré (empreinte e1)"},
      {extrait("abc", "e2", {propose(0, 0, 4)}), "bornes [0, 4) hors du texte de 3 caractères (ordre 0)"},
      {extrait("abc", "e2", {propose(7, 2, 1)}), "bornes [2, 1) hors du texte de 3 caractères (ordre 7)"},
      {extrait("abc", "e2", {propose(1, 0, 3), propose(1, 3, 3)}), "ordre 1 dupliqué"},
  };
  for (const auto& c : cas) {
    auto r = depot.ingerer_document(std::nullopt, std::nullopt, c.extrait);
    ASSERT_FALSE(r.has_value()) << c.detail;
    EXPECT_EQ(r.error(), Erreur::donnee_invalide(c.detail));
  }
  EXPECT_EQ(this->banc.documents().size(), 1u);
  EXPECT_EQ(this->banc.trace_persistee(), etat);
}

TYPED_TEST_P(ContratDepotHote, SensibiliteVerrouilleeParUneValidation) {
  auto& depot = this->banc.depot();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e1", {propose(0, 0, 3)})));
  // Marks the segment basse, the value it already had by default, so what this step really changes
  // is the origin: from here on the segment is locked.
  auto valide = depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::basse, OrigineSensibilite::validation);
  ASSERT_TRUE(valide.has_value());
  EXPECT_EQ(valide->origine_sensibilite, OrigineSensibilite::validation);

  // Both weaker origins must be refused, and the read after the loop checks that the refusals left
  // the value alone.
  for (auto origine : {OrigineSensibilite::regle, OrigineSensibilite::defaut}) {
    auto refus = depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::haute, origine);
    ASSERT_FALSE(refus.has_value());
    EXPECT_EQ(refus.error(), Erreur::sensibilite_verrouillee("D001-S0000"));
  }
  EXPECT_EQ(depot.segments_du_document("D001")->at(0).sensibilite, Sensibilite::basse);

  // A validation may replace an earlier validation; the lock holds only against the other origins.
  auto revalide = depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::haute, OrigineSensibilite::validation);
  ASSERT_TRUE(revalide.has_value());
  EXPECT_EQ(depot.segments_du_document("D001")->at(0).sensibilite, Sensibilite::haute);
  EXPECT_EQ(depot.marquer_sensibilite_segment("D001-S9999", Sensibilite::haute, OrigineSensibilite::regle).error(),
            Erreur::segment_introuvable("D001-S9999"));
}

TYPED_TEST_P(ContratDepotHote, PseudonymisationsJournalEtMarquageEnvoye) {
  // The steps below build on each other: the fingerprint of the latest pseudonymisation decides
  // which refusal is reached, so their order must be kept.
  auto& depot = this->banc.depot();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abcdef", "e1", {})));
  EXPECT_EQ(depot.enregistrer_pseudonymisation("D009", texte_pseudonymise("z", 0)).error(),
            Erreur::donnee_invalide("document inconnu : D009"));

  auto z1 = depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z1", 3));
  ASSERT_TRUE(z1.has_value());
  EXPECT_EQ(*z1, (Zozudanymisation{"D001", "z1", kDate, 3, 1, 0}));
  auto z2 = depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z2", 1));
  ASSERT_TRUE(z2.has_value());
  EXPECT_EQ(this->banc.pseudonymisations().size(), 2u);
  // The history keeps both records, but the map is replaced, not extended: 1 entry from z2, not 3
  // + 1.
  EXPECT_EQ(depot.carte_du_document("D001")->size(), 1u);

  ASSERT_TRUE(depot.consigner_envoi(entree("u1", "D001")).has_value());
  auto double_envoi = depot.consigner_envoi(entree("u1", "D001"));
  ASSERT_FALSE(double_envoi.has_value());
  EXPECT_EQ(double_envoi.error().detail, "envoi déjà consigné sous l'id u1 : le journal ne rejoue pas une entrée");
  EXPECT_EQ(this->banc.journal().size(), 1u);

  // Carries z2, the latest fingerprint for D001; with z1 it would be refused as outdated.
  const BordereauEnvoi bordereau{entree("u1", "D001"), "texte", "z2"};
  auto envoye = depot.marquer_envoi_effectue(bordereau, "aipd", "charte");
  ASSERT_TRUE(envoye.has_value()) << envoye.error().affichage();
  EXPECT_EQ(envoye->statut, StatutEnvoi::Envoye);
  EXPECT_EQ(envoye->date_envoi, kDate);
  EXPECT_EQ(envoye->adr_aipd, "aipd");
  EXPECT_EQ(envoye->adr_charte, "charte");
  EXPECT_EQ(this->banc.journal().at(0), *envoye);
  EXPECT_EQ(depot.marquer_envoi_effectue(bordereau, "a", "b").error().detail,
            "envoi u1 déjà marqué envoyé : la transition ne se rejoue pas");

  // Uses the current fingerprint z2 so that the unknown id is the only possible ground for
  // refusal.
  EXPECT_EQ(depot.marquer_envoi_effectue({entree("u9", "D001"), "", "z2"}, "a", "b").error().detail,
            "envoi inconnu : u9");
  ASSERT_TRUE(depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z3", 0)));
  // u1 is already sent at this point, yet the expected message is about the replaced map: an
  // implementation must test the fingerprint before the status.
  EXPECT_EQ(depot.marquer_envoi_effectue(bordereau, "a", "b").error().detail,
            "la carte persistée du document D001 a été remplacée depuis la préparation de ce bordereau : il ne peut "
            "plus être marqué envoyé");
}

TYPED_TEST_P(ContratDepotHote, UnEchecDePersistanceNeLaisseAucuneTrace) {
  auto& depot = this->banc.depot();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e1", {propose(0, 0, 3)})));
  ASSERT_TRUE(depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z1", 2)));
  ASSERT_TRUE(depot.consigner_envoi(entree("u1", "D001")));
  const std::string etat = this->banc.trace_persistee();

  // Breaks persistence around a single operation and restores it before asserting, so a failed
  // check cannot leave the bench broken for the next call. ASSERT_FALSE leaves only this lambda,
  // not the test.
  const auto echoue = [&](auto&& operation) {
    this->banc.faire_echouer_persistance();
    auto r = operation();
    this->banc.retablir_persistance();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().espece, Erreur::Espece::DonneeInvalide);
  };
  echoue([&] { return depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::haute, OrigineSensibilite::regle); });
  echoue([&] { return depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z2", 0)); });
  echoue([&] { return depot.consigner_envoi(entree("u2", "D001")); });
  echoue([&] { return depot.ingerer_document(std::nullopt, std::nullopt, extrait("x", "e2", {})); });
  // z1 is still the latest fingerprint because saving z2 failed above, so this call passes the
  // business checks and fails on persistence alone.
  echoue([&] { return depot.marquer_envoi_effectue({entree("u1", "D001"), "", "z1"}, "a", "b"); });

  // Both sides are checked: first what was persisted, then what the store returns from memory,
  // since an implementation could roll back one and forget the other.
  EXPECT_EQ(this->banc.trace_persistee(), etat);
  EXPECT_EQ(depot.segments_du_document("D001")->at(0).sensibilite, Sensibilite::basse);
  EXPECT_EQ(depot.carte_du_document("D001")->size(), 2u);
  EXPECT_EQ(this->banc.pseudonymisations().size(), 1u);
  EXPECT_EQ(this->banc.documents().size(), 1u);
  EXPECT_EQ(this->banc.journal().size(), 1u);
  EXPECT_EQ(this->banc.journal().at(0).statut, StatutEnvoi::Prepare);
  // Le disque rétabli, les changements reprennent.
  EXPECT_TRUE(depot.consigner_envoi(entree("u2", "D001")).has_value());
}

TYPED_TEST_P(ContratDepotHote, OperationsConcurrentes) {
  auto& depot = this->banc.depot();
  std::vector<std::thread> fils;
  for (int f = 0; f < 8; ++f) {
    fils.emplace_back([&depot, f] {
      for (int i = 0; i < 20; ++i) {
        // Distinct for every call because i stays below 100: thread 0 uses 0 to 19, thread 1 uses
        // 100 to 119. No ingestion can then be refused as a duplicate.
        const std::string n = std::to_string(f * 100 + i);
        ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("t" + n, "e" + n, {})));
      }
    });
  }
  for (auto& fil : fils) fil.join();
  const auto documents = this->banc.documents();
  // 8 threads times 20 ingestions. A lost update would lower the count, and two threads numbering
  // from the same state would keep the last id from reaching D160.
  ASSERT_EQ(documents.size(), 160u);
  EXPECT_EQ(documents.back().id, "D160");
}

// A new TYPED_TEST_P must also be named here; gtest reports an omitted one as an error.
REGISTER_TYPED_TEST_SUITE_P(ContratDepotHote, IngestionNumeroteTrieEtCopie, IngestionRefuseeNeChangeRien,
                            SensibiliteVerrouilleeParUneValidation, PseudonymisationsJournalEtMarquageEnvoye,
                            UnEchecDePersistanceNeLaisseAucuneTrace, OperationsConcurrentes);

}  // namespace pseudonymisation::essais::contrat

// Le contrat de DepotHote, tenu par le dépôt en mémoire des essais.
#include <gtest/gtest.h>

#include <thread>

#include "soutien/depot_memoire.hpp"

using namespace pseudonymisation;
using namespace pseudonymisation::modele;
using essais::DepotMemoire;

namespace {

constexpr char kDate[] = "2024-05-06T07:08:09+00:00";

DepotMemoire depot_fixe() {
  return DepotMemoire([] { return std::string(kDate); });
}

SegmentPropose propose(std::uint64_t ordre, std::uint64_t debut, std::uint64_t fin) {
  SegmentPropose s;
  s.ordre = ordre;
  s.debut = debut;
  s.fin = fin;
  return s;
}

ExtraitSegmente extrait(std::string texte, std::string empreinte, std::vector<SegmentPropose> segments) {
  return {std::move(texte), std::move(empreinte), std::move(segments), FormatSource::docx};
}

TexteZozudanymise texte_pseudonymise(std::string empreinte, std::size_t nb_remplacements) {
  TexteZozudanymise t;
  t.texte = "texte";
  t.empreinte = std::move(empreinte);
  for (std::size_t i = 0; i < nb_remplacements; ++i) {
    t.remplacements.push_back({i, i, i + 1, i, i + 1, "P1", false, false, OrigineRemplacement::exacte(), "X"});
  }
  t.nb_ambigus = 1;
  return t;
}

EntreeEnvoi entree(std::string id, std::string document_id) {
  EntreeEnvoi e;
  e.id = std::move(id);
  e.document_id = std::move(document_id);
  e.dossier = "dossier-local";
  e.fournisseur = "poste-local";
  e.date_preparation = kDate;
  return e;
}

}  // namespace

TEST(DepotHote, IngestionNumeroteTrieEtCopie) {
  auto depot = depot_fixe();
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

  auto second = depot.ingerer_document(std::nullopt, json::Json::object(), extrait("", "e2", {propose(10000, 0, 0)}));
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->document.id, "D002");
  EXPECT_EQ(second->segments[0].id, "D002-S10000");

  EXPECT_EQ(*depot.segments_du_document("D001"), premier->segments);
  EXPECT_EQ(*depot.texte_du_document("D001"), "Élise parle.");
  EXPECT_TRUE(depot.segments_du_document("D404")->empty());
  EXPECT_TRUE(depot.carte_du_document("D404")->empty());
  EXPECT_EQ(depot.texte_du_document("D404").error(), Erreur::donnee_invalide("document inconnu : D404"));
}

TEST(DepotHote, IngestionRefuseeNeChangeRien) {
  auto depot = depot_fixe();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e1", {})).has_value());
  const std::string etat = depot.etat_persiste();
  struct Cas {
    ExtraitSegmente extrait;
    std::string detail;
  };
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
  EXPECT_EQ(depot.documents().size(), 1u);
  EXPECT_EQ(depot.etat_persiste(), etat);
}

TEST(DepotHote, SensibiliteVerrouilleeParUneValidation) {
  auto depot = depot_fixe();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e1", {propose(0, 0, 3)})));
  auto valide = depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::basse, OrigineSensibilite::validation);
  ASSERT_TRUE(valide.has_value());
  EXPECT_EQ(valide->origine_sensibilite, OrigineSensibilite::validation);

  for (auto origine : {OrigineSensibilite::regle, OrigineSensibilite::defaut}) {
    auto refus = depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::haute, origine);
    ASSERT_FALSE(refus.has_value());
    EXPECT_EQ(refus.error(), Erreur::sensibilite_verrouillee("D001-S0000"));
  }
  EXPECT_EQ(depot.segments_du_document("D001")->at(0).sensibilite, Sensibilite::basse);

  auto revalide = depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::haute, OrigineSensibilite::validation);
  ASSERT_TRUE(revalide.has_value());
  EXPECT_EQ(depot.segments_du_document("D001")->at(0).sensibilite, Sensibilite::haute);
  EXPECT_EQ(depot.marquer_sensibilite_segment("D001-S9999", Sensibilite::haute, OrigineSensibilite::regle).error(),
            Erreur::segment_introuvable("D001-S9999"));
}

TEST(DepotHote, PseudonymisationsJournalEtMarquageEnvoye) {
  auto depot = depot_fixe();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abcdef", "e1", {})));
  EXPECT_EQ(depot.enregistrer_pseudonymisation("D009", texte_pseudonymise("z", 0)).error(),
            Erreur::donnee_invalide("document inconnu : D009"));

  auto z1 = depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z1", 3));
  ASSERT_TRUE(z1.has_value());
  EXPECT_EQ(*z1, (Zozudanymisation{"D001", "z1", kDate, 3, 1, 0}));
  auto z2 = depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z2", 1));
  ASSERT_TRUE(z2.has_value());
  EXPECT_EQ(depot.pseudonymisations().size(), 2u);
  EXPECT_EQ(depot.carte_du_document("D001")->size(), 1u);

  ASSERT_TRUE(depot.consigner_envoi(entree("u1", "D001")).has_value());
  auto double_envoi = depot.consigner_envoi(entree("u1", "D001"));
  ASSERT_FALSE(double_envoi.has_value());
  EXPECT_EQ(double_envoi.error().detail, "envoi déjà consigné sous l'id u1 : le journal ne rejoue pas une entrée");
  EXPECT_EQ(depot.journal().size(), 1u);

  const BordereauEnvoi bordereau{entree("u1", "D001"), "texte", "z2"};
  auto envoye = depot.marquer_envoi_effectue(bordereau, "aipd", "charte");
  ASSERT_TRUE(envoye.has_value()) << envoye.error().affichage();
  EXPECT_EQ(envoye->statut, StatutEnvoi::Envoye);
  EXPECT_EQ(envoye->date_envoi, kDate);
  EXPECT_EQ(envoye->adr_aipd, "aipd");
  EXPECT_EQ(envoye->adr_charte, "charte");
  EXPECT_EQ(depot.journal().at(0), *envoye);
  EXPECT_EQ(depot.marquer_envoi_effectue(bordereau, "a", "b").error().detail,
            "envoi u1 déjà marqué envoyé : la transition ne se rejoue pas");

  EXPECT_EQ(depot.marquer_envoi_effectue({entree("u9", "D001"), "", "z2"}, "a", "b").error().detail,
            "envoi inconnu : u9");
  ASSERT_TRUE(depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z3", 0)));
  EXPECT_EQ(depot.marquer_envoi_effectue(bordereau, "a", "b").error().detail,
            "la carte persistée du document D001 a été remplacée depuis la préparation de ce bordereau : il ne peut "
            "plus être marqué envoyé");
}

TEST(DepotHote, UnEchecDePersistanceNeLaisseAucuneTrace) {
  auto depot = depot_fixe();
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("abc", "e1", {propose(0, 0, 3)})));
  ASSERT_TRUE(depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z1", 2)));
  ASSERT_TRUE(depot.consigner_envoi(entree("u1", "D001")));
  const std::string etat = depot.etat_persiste();
  const auto persistances = depot.nombre_persistances();

  const auto echoue = [&](auto&& operation) {
    depot.faire_echouer_persistance();
    auto r = operation();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().espece, Erreur::Espece::DonneeInvalide);
  };
  echoue([&] { return depot.marquer_sensibilite_segment("D001-S0000", Sensibilite::haute, OrigineSensibilite::regle); });
  echoue([&] { return depot.enregistrer_pseudonymisation("D001", texte_pseudonymise("z2", 0)); });
  echoue([&] { return depot.consigner_envoi(entree("u2", "D001")); });
  echoue([&] { return depot.ingerer_document(std::nullopt, std::nullopt, extrait("x", "e2", {})); });
  echoue([&] { return depot.marquer_envoi_effectue({entree("u1", "D001"), "", "z1"}, "a", "b"); });

  EXPECT_EQ(depot.etat_persiste(), etat);
  EXPECT_EQ(depot.nombre_persistances(), persistances);
  EXPECT_EQ(depot.segments_du_document("D001")->at(0).sensibilite, Sensibilite::basse);
  EXPECT_EQ(depot.carte_du_document("D001")->size(), 2u);
  EXPECT_EQ(depot.pseudonymisations().size(), 1u);
  EXPECT_EQ(depot.documents().size(), 1u);
  EXPECT_EQ(depot.journal().size(), 1u);
  EXPECT_EQ(depot.journal().at(0).statut, StatutEnvoi::Prepare);
  // L'échec ne valait qu'une fois.
  EXPECT_TRUE(depot.consigner_envoi(entree("u2", "D001")).has_value());
}

TEST(DepotHote, OperationsConcurrentes) {
  auto depot = depot_fixe();
  std::vector<std::thread> fils;
  for (int f = 0; f < 8; ++f) {
    fils.emplace_back([&depot, f] {
      for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(f * 100 + i);
        ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt, extrait("t" + n, "e" + n, {})));
      }
    });
  }
  for (auto& fil : fils) fil.join();
  const auto documents = depot.documents();
  ASSERT_EQ(documents.size(), 160u);
  EXPECT_EQ(documents.back().id, "D160");
}

TEST(Horodatage, FractionLaPlusCourteExacte) {
  using namespace std::chrono;
  const sys_days jour = 2024y / May / 6;
  const auto base = jour + 7h + 8min + 9s;
  EXPECT_EQ(essais::horodatage_utc(base), "2024-05-06T07:08:09+00:00");
  EXPECT_EQ(essais::horodatage_utc(base + 120ms), "2024-05-06T07:08:09.120+00:00");
  EXPECT_EQ(essais::horodatage_utc(base + 1us), "2024-05-06T07:08:09.000001+00:00");
  EXPECT_EQ(essais::horodatage_utc(base + 1ns), "2024-05-06T07:08:09.000000001+00:00");
}

/*
 * Exercises the session state behind the page's commands: what emptying a batch drops, where the
 * session table and the link file live, and what starting over erases. The first two tests act on
 * a state built directly over a new depot in a temporary directory. The last one goes through the
 * harness, planting files and fields, invoking the command, then looking at both the disk and the
 * locked state.
 */
#include "commandes.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lien.hpp"
#include "soutien/dossier_temporaire.hpp"
#include "soutien/harnais.hpp"

namespace application::commandes {
namespace {

using essais::DossierTemporaire;

// The depot is moved into the returned state. Callers declare the temporary directory first, so it
// is destroyed after the state that works inside it.
EtatHote session_neuve(const DossierTemporaire& d) {
  auto ouverture = depot::ouvrir(d / "depot");
  EXPECT_TRUE(ouverture.has_value());
  return EtatHote::avec_depot(std::move(ouverture->depot));
}

TEST(Commandes, ResetLotVideLeLotEtGardeLaSession) {
  DossierTemporaire d;
  EtatHote etat = session_neuve(d);
  // The fields are filled before the reset, so that an emptied one can be told from one that was
  // never set.
  etat.file = {"a.txt"};
  etat.ignores = {"b.png"};
  etat.hors_langue = {"c.txt"};
  etat.hotes_vus = {{"intra.exemple.fr", {"x"}}};
  etat.ecrits = {{"a.txt", "1.docx", false, 0, {}, 0, {}}};
  etat.en_cours = "a.txt";
  etat.document_en_cours = "doc-1";
  etat.decisions_hotes = pseudonymisation::hotes::DecisionsHotes::depuis({"intra.exemple.fr"}, {});
  etat.chemin_source = "/s";
  etat.phrase = "clé";
  etat.chemin_table_paquet = "/s_fichiers_zozuda/table.chiffree";
  etat.reset_lot();
  EXPECT_TRUE(etat.file.empty() && etat.ignores.empty() && etat.hors_langue.empty() && etat.hotes_vus.empty() &&
              etat.ecrits.empty());
  EXPECT_FALSE(etat.en_cours || etat.document_en_cours);
  EXPECT_EQ(etat.decisions_hotes, pseudonymisation::hotes::DecisionsHotes::vide());
  EXPECT_EQ(etat.chemin_source, std::filesystem::path("/s"));
  EXPECT_EQ(etat.phrase, "clé");
  EXPECT_TRUE(etat.chemin_table_paquet.has_value());
  EXPECT_NE(etat.depot, nullptr);
}

TEST(Commandes, TableDeSessionEtLien) {
  DossierTemporaire d;
  // Neither "donnees" nor "sous" exists yet, so asking for the table's path has to create both
  // levels.
  const HoteDossierFixe hote(d / "donnees" / "sous");
  auto chemin = chemin_table(hote);
  ASSERT_TRUE(chemin.has_value()) << chemin.error();
  EXPECT_EQ(*chemin, d / "donnees" / "sous" / "table.chiffree");
  EXPECT_TRUE(std::filesystem::is_directory(d / "donnees" / "sous")) << "dossier créé avec ses parents";

  EXPECT_TRUE(oublier_scratch(*chemin).has_value()) << "rien à effacer : succès";
  std::ofstream(*chemin) << "x";
  EXPECT_TRUE(oublier_scratch(*chemin).has_value());
  EXPECT_FALSE(std::filesystem::exists(*chemin));

  EtatHote etat = session_neuve(d);
  etat.chemin_source = d / "source";
  ASSERT_TRUE(etat.persister_lien(hote).has_value());
  auto lu = lien::lire(hote);
  // There are two levels to check: the read itself succeeded, and a link was found.
  ASSERT_TRUE(lu.has_value() && lu->has_value());
  EXPECT_EQ(**lu, (lien::LienSession{d / "source", std::nullopt}));

  // /proc accepts no new directories, even from root, so creation fails whatever account runs the
  // tests.
  const HoteDossierFixe sans_dossier("/proc/non/permis");
  EXPECT_TRUE(chemin_table(sans_dossier).error().starts_with("création du répertoire : "));
}

TEST(Commandes, RecommencerOublieLaSessionEtGardeLeDossierDesCopies) {
  essais::Harnais h;
  EXPECT_EQ(h.invoquer("zozuda_recommencer"), "null") << "sans table ni lien : succès";
  const auto copies = h.travail() / "courrier_fichiers_zozuda";
  std::filesystem::create_directories(copies);
  std::ofstream(copies / "table.chiffree") << "x";
  std::ofstream(h.donnees() / "table.chiffree") << "x";
  {
    // The lock lasts only for this block. Holding it across the next command, which works on the
    // same session, could block the test.
    auto session = h.contexte().etat.verrouiller();
    session->chemin_source = h.travail() / "courrier.txt";
    session->phrase = "marée haute";
    session->chemin_table_paquet = copies / "table.chiffree";
    session->ignores = {"photo.png"};
    ASSERT_TRUE(session->persister_lien(h.hote()).has_value());
  }
  EXPECT_EQ(h.invoquer("zozuda_recommencer"), "null");
  EXPECT_FALSE(std::filesystem::exists(h.donnees() / "table.chiffree"));
  EXPECT_FALSE(std::filesystem::exists(h.donnees() / "session_lien.json"));
  // Two files share the name table.chiffree: the one in the data directory belongs to the session
  // and goes, the one beside the copies stays.
  EXPECT_TRUE(std::filesystem::exists(copies / "table.chiffree"));
  auto session = h.contexte().etat.verrouiller();
  EXPECT_FALSE(session->chemin_source || session->phrase || session->chemin_table_paquet);
  EXPECT_TRUE(session->ignores.empty());
  EXPECT_TRUE(session->depot->contenu().documents.empty());
}

}  // namespace
}  // namespace application::commandes

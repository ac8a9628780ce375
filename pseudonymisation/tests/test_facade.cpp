// Le cycle de vie de la table par la façade : préparer, décider, persister,
// attester, recharger, reprendre.
#include <gtest/gtest.h>

#include "facade.hpp"
#include "scan.hpp"
#include "soutien/depot_memoire.hpp"
#include "test_correspondance_outils.hpp"
#include "test_facade_outils.hpp"

using namespace pseudonymisation;
using namespace pseudonymisation::facade;
using namespace pseudonymisation::modele;
using ::essais::DossierTemporaire;
using ::essais::Retenue;
using ::essais::identite;
namespace fs = std::filesystem;

namespace {

using D = DecisionRelecture;

// Only the start of the message is compared, so whatever follows may vary. The folder identifier
// is part of the text, so tests relying on it must prepare `dossier-local`.
const std::string kAnnonce = "→ accès au trousseau du système pour la clé du dossier dossier-local";

bool annonce_le_trousseau(const Retenue& r) {
  for (const std::string& m : r.messages) {
    if (m.starts_with(kAnnonce)) return true;
  }
  return false;
}

// Chosen so that exactly one proximity alert arises: the form of P2 is the last word of the form
// of P1. O1 shares that word too, but belongs to another category and must not be paired with
// them.
std::vector<EntreeSaisie> saisies_de_base() {
  return {identite("P1", {"Jean Martin"}), identite("P2", {"Martin"}),
          identite("O1", {"Martin Conseil"}, CategorieCorrespondance::Organisation)};
}

// Fields not set here keep the defaults of `SegmentPropose`. `debut` is included and `fin`
// excluded, as the offsets used below show.
SegmentPropose propose(std::uint64_t ordre, std::uint64_t debut, std::uint64_t fin, Sensibilite s) {
  SegmentPropose p;
  p.ordre = ordre;
  p.debut = debut;
  p.fin = fin;
  p.sensibilite = s;
  return p;
}

// Each test gets its own temporary folder and message collector, but the key refusal switch is
// reached through a reference shared by all tests. It is therefore reset on both sides: before, so
// a test starts with a working key, and after, so a test that turned it on, or stopped early on an
// ASSERT, does not make later ones fail.
class Facade : public ::testing::Test {
 protected:
  void SetUp() override {
    ::essais::installer_cle_essai();
    ::essais::refuser_cle() = false;
  }
  void TearDown() override { ::essais::refuser_cle() = false; }

  DossierTemporaire dossier;
  Retenue progression;
};

}  // namespace

TEST(FacadeGraine, GraineEtDecalageNeDependentQueDuDossier) {
  // The seed must stay the same for a given identifier, since the date shift is derived from it.
  EXPECT_EQ(graine_du_dossier("dossier-local"), ::essais::kGraineDossierLocal);
  EXPECT_EQ(decalage_des_dates(::essais::kGraineDossierLocal), -132);
  struct Cas {
    std::uint64_t graine;
    std::int64_t decalage;
  } cas[] = {{0, -30}, {272, -30}, {136, 30}, {128, 30 + 128}, {127, -(30 + 127)}, {135, 165}, {271, -(30 + 135)},
             {255, 30 + 119}, {~0ULL, 30 + static_cast<std::int64_t>(~0ULL % 136)}};
  // The expected values follow one rule: the size is 30 + seed % 136, so between 30 and 165 days
  // and never zero, and the sign is positive when the bit worth 128 is set. For 271, 271 % 136 =
  // 135 gives 165, and 271 = 256 + 15 has that bit clear, hence -165. For 136 the remainder is 0
  // and the bit is set, hence +30.
  for (const Cas& c : cas) EXPECT_EQ(decalage_des_dates(c.graine), c.decalage) << c.graine;
}

TEST(FacadeAlertes, FormesProchesDeMemeCategorie) {
  using ::essais::organisation;
  using ::essais::personne;
  // Each case lists entries and the code pairs expected from them. A shared last word is enough
  // with four letters but not with three, which puts the limit between the two. Case folding must
  // also work on accented letters, as the last case shows.
  struct Cas {
    std::vector<EntreeCorrespondance> entrees;
    std::vector<AlerteProche> attendu;
  } cas[] = {
      {{personne("P1", {"Jean Martin"}), personne("P2", {"Martin"}), organisation("O1", {"Martin Conseil"})},
       {{"P1", "P2"}}},
      // Mêmes mots dans le même ordre : pas une inclusion ; dernier mot trop court.
      {{personne("P1", {"Lee"}), personne("P2", {"Lee"})}, {}},
      {{personne("P1", {"Anne Roux"}), personne("P2", {"Paul Roux"})}, {{"P1", "P2"}}},
      {{personne("P1", {"Tom Lee"}), personne("P2", {"Kim Lee"})}, {}},
      // Mêmes mots dans un autre ordre, casse et ponctuation ignorées.
      {{personne("P1", {"MARTIN, Jean"}), personne("P2", {"jean-martin"})}, {{"P1", "P2"}}},
      // Une forme sans mot est ignorée ; une paire n'est donnée qu'une fois.
      {{personne("P1", {"--", "Éva Durand", "Durand"}), personne("P2", {"Durand"}), personne("P3", {"Zoé"})},
       {{"P1", "P2"}}},
      {{personne("P1", {"Émile"}), personne("P2", {"émile dupré"})}, {{"P1", "P2"}}},
  };
  for (const Cas& c : cas) EXPECT_EQ(alertes_entites_proches(c.entrees), c.attendu);
}

// The refusal lists only the counters that are not zero, joined by a middle dot, then adds one
// remedy picked from the kind of failure. The second argument tells whether the table is being
// resumed rather than freshly prepared.
TEST(FacadeRefus, TexteDuControleEtRemede) {
  correspondance::RapportTirage r;
  r.collisions = 2;
  r.sans_pseudonyme = 1;
  EXPECT_EQ(refus_de_controle(r, false),
            Erreur::tirage_impossible(
                "table refusée : 2 collision(s) entre un pseudonyme et une forme réelle du dossier · 1 entrée(s) "
                "sans pseudonyme. Remède : changer l'identifiant de dossier (il fixe la graine du tirage) et "
                "relancer."));
  // Duplicate codes take over the remedy even though collisions are still reported: another folder
  // identifier gives another seed, but the same code would still cover two identities.
  r.codes_dupliques = 1;
  EXPECT_EQ(refus_de_controle(r, false).detail,
            "table refusée : 2 collision(s) entre un pseudonyme et une forme réelle du dossier · 1 entrée(s) sans "
            "pseudonyme · 1 code(s) employé(s) par PLUSIEURS saisies — deux identités confondues sous un même "
            "code. Remède : corriger les codes en double dans la saisie : changer l'identifiant de dossier n'y "
            "changerait rien.");
  // Resuming wins over the duplicate-code remedy, although `codes_dupliques` is still 1 here: the
  // advice becomes rebuilding from the input on a new path.
  EXPECT_TRUE(refus_de_controle(r, true).detail.ends_with(
      "Remède : cette table chiffrée a été tirée ailleurs et son tirage n'est pas sain : la refaire depuis la "
      "saisie (`preparer_table`, sur un chemin neuf) — la reprise ne peut pas la réparer."));
}

// Le parcours entier : préparer, décider, persister, attester, recharger la
// table attestée, refuser une table changée ou non attestée.
TEST_F(Facade, CycleDeVieDeLaTable) {
  const fs::path chemin = dossier / "table.chiffree";
  // The fixed clock keeps the repository's timestamps the same from run to run.
  pseudonymisation::essais::DepotMemoire depot([] { return std::string("2024-05-06T07:08:09+00:00"); });
  // The offsets cut the text into 0 to 8 for the first sentence and 9 to 24 for the second; the
  // space at 8 belongs to neither. The document is later addressed as D001 and its second segment,
  // order 1, as D001-S0001.
  ASSERT_TRUE(depot.ingerer_document(std::nullopt, std::nullopt,
                                     {"Premier. Second passage.", "e1",
                                      {propose(0, 0, 8, Sensibilite::basse), propose(1, 9, 24, Sensibilite::haute)},
                                      FormatSource::txt}));

  const auto saisies = saisies_de_base();
  // Preparation does not merely compute a table: it draws the pseudonyms and writes the encrypted
  // file at once, which is why the key access is announced here.
  auto prep = preparer_table("dossier-local", saisies, ModeSubstituts::Realistes, chemin, progression);
  ASSERT_TRUE(prep) << prep.error().affichage();
  EXPECT_TRUE(annonce_le_trousseau(progression));
  EXPECT_EQ(prep->table.version, 1u);
  EXPECT_EQ(prep->table.graine, ::essais::kGraineDossierLocal);
  EXPECT_EQ(prep->table.decalage_dates_jours, -132);
  EXPECT_EQ(prep->dossier, "dossier-local");
  EXPECT_EQ(prep->chemin, chemin);
  EXPECT_TRUE(prep->conflits.empty());
  EXPECT_TRUE(prep->derogations.empty());
  EXPECT_EQ(prep->alertes_proches, (std::vector<AlerteProche>{{"P1", "P2"}}));
  ASSERT_EQ(prep->table.entrees.size(), 3u);
  for (const auto& e : prep->table.entrees) {
    EXPECT_TRUE(e.pseudonyme.has_value()) << e.code;
    // Zero means the first draw was kept; a later redraw raises the counter.
    EXPECT_EQ(e.tirages, 0u);
  }
  EXPECT_FALSE(prep->table.validee_le);
  {
    // Reading the file back and comparing whole tables proves that nothing is lost between memory
    // and disk.
    auto ecrite = ::essais::relire_table(chemin);
    ASSERT_TRUE(ecrite);
    EXPECT_EQ(*ecrite, prep->table);
  }

  // Décisions en mémoire : rien n'est écrit avant `persister`.
  const std::string avant = ::essais::lire_fichier(chemin);
  const auto ancien = prep->table.entrees[0].pseudonyme;
  // Redrawing P1 must change its pseudonym and raise `tirages` from 0 to 1, so the new draw
  // differs from the old one.
  ASSERT_TRUE(prep->decider(depot, {D::Retirer{"P1"}}));
  EXPECT_NE(prep->table.entrees[0].pseudonyme, ancien);
  EXPECT_EQ(prep->table.entrees[0].tirages, 1u);
  ASSERT_TRUE(prep->decider(depot, {D::ConfirmerSensibilite{"D001", 1, Sensibilite::haute}}));
  // The padded reason is stored trimmed, and the document code and order are joined into one
  // segment code. The derogation is kept beside the table in `prep->derogations`;
  // `table.derogations` stays empty for now.
  ASSERT_TRUE(prep->decider(depot, {D::Deroger{"D001", 1, "  passage nécessaire au dossier  "}}));
  EXPECT_EQ(prep->derogations, (std::vector<DerogationSegment>{{"D001-S0001", "passage nécessaire au dossier"}}));
  EXPECT_TRUE(prep->table.derogations.empty());
  const TableCorrespondance memoire = prep->table;
  // Attestation is refused as an ordinary decision because it must be written to disk together
  // with its proof. The refusal has to leave both the table in memory and the file untouched,
  // which the two checks after it verify.
  EXPECT_EQ(prep->decider(depot, {D::Attester{"2024-05-06T07:08:09+00:00"}}),
            std::unexpected(Erreur::decision_invalide(
                "l'attestation de relecture ne passe pas par `decider` : elle a son entrée, `attester_relecture`, "
                "qui seule persiste la preuve")));
  EXPECT_EQ(prep->table, memoire);
  EXPECT_EQ(::essais::lire_fichier(chemin), avant);

  // The pending derogations are merged into the copy that is written, so the file holds them while
  // the table in memory still has none.
  ASSERT_TRUE(prep->persister(progression));
  {
    auto ecrite = ::essais::relire_table(chemin);
    ASSERT_TRUE(ecrite);
    EXPECT_EQ(ecrite->derogations, prep->derogations);
    EXPECT_EQ(ecrite->entrees, prep->table.entrees);
  }
  EXPECT_TRUE(prep->table.derogations.empty());

  // Attesting consumes the prepared table: `prep` is moved from and must not be used afterwards.
  // On success the result is a `TableValidee`; on failure the error carries the table back to the
  // caller. The timestamp is trimmed before being stored.
  auto attestee = TablePreparee::attester_relecture(std::move(*prep), " 2024-05-06T07:08:09+00:00 ", progression);
  ASSERT_TRUE(attestee) << attestee.error().erreur.affichage();
  EXPECT_EQ(attestee->table().validee_le, "2024-05-06T07:08:09+00:00");
  // The stored fingerprint must match the one computed from the final content, derogations
  // included, otherwise the send verdict would refuse the table straight away.
  EXPECT_EQ(attestee->table().validee_empreinte, attestee->table().empreinte_pour_validation());
  EXPECT_EQ(attestee->derogations(), attestee->table().derogations);
  EXPECT_EQ(attestee->table().derogations.size(), 1u);
  EXPECT_TRUE(scan::verdict_table(attestee->table()));

  // Rechargée depuis le disque, la table attestée est acceptée telle quelle.
  auto relue = ::essais::relire_table(chemin);
  ASSERT_TRUE(relue);
  EXPECT_EQ(*relue, attestee->table());
  // Loading accepts a table on the presence of its attestation; comparing the fingerprint with the
  // content is left to `scan::verdict_table`, so a caller must run that before sending.
  auto rechargee = TableValidee::depuis_table_chargee(*relue);
  ASSERT_TRUE(rechargee);
  EXPECT_EQ(rechargee->table(), attestee->table());
  EXPECT_EQ(rechargee->derogations(), relue->derogations);

  // Changée après l'attestation : la façade la reçoit (l'empreinte n'est pas
  // recalculée au chargement), le verdict d'envoi la refuse.
  TableCorrespondance changee = *relue;
  // Only one pseudonym changes; the timestamp and fingerprint of the attestation are left in
  // place, so the content no longer matches them.
  changee.entrees[1].pseudonyme = ::essais::faux_personne("Aline", "Bérard");
  auto chargee_changee = TableValidee::depuis_table_chargee(changee);
  ASSERT_TRUE(chargee_changee);
  EXPECT_EQ(scan::verdict_table(chargee_changee->table()),
            std::unexpected(Erreur::envoi_bloque(
                "le contenu de la table a été modifié depuis sa validation (empreinte différente) : la relecture "
                "humaine n'a pas vu l'état courant — re-valider avant tout envoi")));

  // Sans attestation, aucune TableValidee.
  TableCorrespondance non_attestee = *relue;
  non_attestee.invalider_validation();
  EXPECT_EQ(TableValidee::depuis_table_chargee(non_attestee).error(),
            Erreur::envoi_bloque("table de correspondance non validée par la relecture humaine : la façade exige "
                                 "la relecture attestée (A3) avant toute pseudonymisation"));

  // Reprise pour relecture : la validation et les dérogations restent, rien
  // n'est écrit, aucune clé n'est demandée.
  Retenue silence;
  const std::string attestee_sur_disque = ::essais::lire_fichier(chemin);
  auto reprise = TablePreparee::reprendre_pour_relecture(*relue, "dossier-local", chemin);
  ASSERT_TRUE(reprise);
  EXPECT_EQ(reprise->table, *relue);
  EXPECT_TRUE(reprise->conflits.empty());
  // Derogations saved in the table are brought back into the working list, so attesting again does
  // not lose them.
  EXPECT_EQ(reprise->derogations, relue->derogations);
  EXPECT_EQ(reprise->alertes_proches, (std::vector<AlerteProche>{{"P1", "P2"}}));
  EXPECT_EQ(::essais::lire_fichier(chemin), attestee_sur_disque);

  // Une décision sur la reprise efface l'attestation, même refusée.
  EXPECT_FALSE(reprise->decider(depot, {D::Imposer{"P2", "Jean Martin"}}));
  EXPECT_FALSE(reprise->table.validee_le);
  EXPECT_FALSE(reprise->table.validee_empreinte);

  // Préparer de nouveau sur le même chemin est refusé avant toute clé.
  EXPECT_EQ(preparer_table("dossier-local", saisies, ModeSubstituts::Realistes, chemin, silence).error(),
            Erreur::chiffrement("une table existe déjà en « " + chemin.string() +
                                " » : la refabriquer remapperait les identités et rendrait illisibles les "
                                "documents déjà traités. Charger la table existante (`charger_table`) et la "
                                "reprendre par la relecture, ou choisir un autre chemin."));
  // The collector was created empty for this part, so the absence of the announcement shows that
  // the existing file is detected before the key is asked for.
  EXPECT_FALSE(annonce_le_trousseau(silence));
  EXPECT_EQ(::essais::lire_fichier(chemin), attestee_sur_disque);
}

TEST_F(Facade, CheminQuOnNePeutPasExaminerEstRefuse) {
  // Une boucle de liens : ni introuvable ni lisible.
  fs::create_symlink(dossier / "boucle", dossier / "boucle");
  // Going through a link that points to itself makes the lookup fail with an error other than "not
  // found". That must count as a refusal, not as a free path.
  const fs::path chemin = dossier / "boucle" / "table.chiffree";
  auto r = preparer_table("dossier-local", saisies_de_base(), ModeSubstituts::Realistes, chemin, progression);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().espece, Erreur::Espece::Chiffrement);
  EXPECT_TRUE(r.error().detail.starts_with("le chemin de la table « " + chemin.string() +
                                           " » ne peut pas être examiné ("))
      << r.error().detail;
  EXPECT_FALSE(annonce_le_trousseau(progression));

  // Un lien mort n'est pas un chemin libre non plus.
  fs::create_symlink(dossier / "absente", dossier / "lien");
  // The target is missing, so a check that follows links would see nothing there and go on to
  // write. The link itself has to count as an existing table.
  r = preparer_table("dossier-local", saisies_de_base(), ModeSubstituts::Realistes, dossier / "lien", progression);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().detail.starts_with("une table existe déjà en « ")) << r.error().detail;
  // Nothing may have been created through the link.
  EXPECT_FALSE(fs::exists(dossier / "absente"));
}

TEST_F(Facade, PreparationsRefuseesNeLaissentRien) {
  const fs::path chemin = dossier / "table.chiffree";
  // Deux saisies sous un même code : le remède parle des codes en double.
  auto doublon = preparer_table("dossier-local", {{identite("P1", {"Jean Martin"}), identite("P1", {"Paul Durand"})}},
                                ModeSubstituts::Realistes, chemin, progression);
  ASSERT_FALSE(doublon);
  // The count is of codes, not of entries: P1 used twice gives 1.
  EXPECT_EQ(doublon.error().espece, Erreur::Espece::TirageImpossible);
  EXPECT_TRUE(doublon.error().detail.starts_with("table refusée : 1 code(s) employé(s) par PLUSIEURS saisies"))
      << doublon.error().detail;
  EXPECT_TRUE(doublon.error().detail.ends_with(
      "Remède : corriger les codes en double dans la saisie : changer l'identifiant de dossier n'y changerait rien."));
  EXPECT_FALSE(fs::exists(chemin));

  // Sans clé : l'erreur du fournisseur, et rien n'est écrit.
  ::essais::refuser_cle() = true;
  auto sans_cle = preparer_table("dossier-local", saisies_de_base(), ModeSubstituts::Realistes, chemin, progression);
  ASSERT_FALSE(sans_cle);
  // The provider's error must come through unchanged, not wrapped in an encryption error, so the
  // caller can tell a locked keyring from a bad table.
  EXPECT_EQ(sans_cle.error(), Erreur::trousseau("trousseau verrouillé (essai)"));
  EXPECT_FALSE(fs::exists(chemin));
  EXPECT_TRUE(annonce_le_trousseau(progression));
}

TEST_F(Facade, ListeVideEtFormesContestees) {
  // No entries is valid input: the mode is kept and an encrypted file is still written.
  auto vide = preparer_table("dossier-local", {}, ModeSubstituts::Codes, dossier / "vide.chiffree", progression);
  ASSERT_TRUE(vide) << vide.error().affichage();
  EXPECT_TRUE(vide->table.entrees.empty());
  EXPECT_TRUE(vide->alertes_proches.empty());
  EXPECT_EQ(vide->table.mode, ModeSubstituts::Codes);
  EXPECT_TRUE(fs::exists(dossier / "vide.chiffree"));

  // La même forme pour deux personnes : contestée, elle n'entre pas dans les
  // alertes.
  auto disputee = preparer_table("dossier-local",
                                 {{identite("P1", {"Jean Dupont", "Jeannot"}), identite("P2", {"Jean Dupont", "Léa"})}},
                                 ModeSubstituts::Realistes, dossier / "t.chiffree", progression);
  ASSERT_TRUE(disputee) << disputee.error().affichage();
  // A shared form does not block preparation. It is reported twice: as a group of the codes that
  // claim it, and as a contested form in the table itself.
  EXPECT_EQ(disputee->conflits, (std::vector<std::vector<std::string>>{{"P1", "P2"}}));
  ASSERT_EQ(disputee->table.formes_contestees.size(), 1u);
  EXPECT_EQ(disputee->table.formes_contestees[0].forme, "Jean Dupont");
  EXPECT_TRUE(disputee->alertes_proches.empty());
}

TEST_F(Facade, AttestationSansCleRendLaTableNonValidee) {
  const fs::path chemin = dossier / "table.chiffree";
  auto prep = preparer_table("dossier-local", saisies_de_base(), ModeSubstituts::Realistes, chemin, progression);
  ASSERT_TRUE(prep);
  // Added directly to the working list, without a repository, because this test only needs
  // something for attestation to carry over.
  prep->derogations.push_back({"D001-S0001", "motif"});
  const std::string avant = ::essais::lire_fichier(chemin);

  ::essais::refuser_cle() = true;
  auto refus = TablePreparee::attester_relecture(std::move(*prep), "2024-05-06T07:08:09+00:00", progression);
  ASSERT_FALSE(refus);
  EXPECT_EQ(refus.error().erreur, Erreur::trousseau("trousseau verrouillé (essai)"));
  // Attestation fills in the validation before saving, so a failed save must undo it: no table may
  // look attested when the file does not say so. The merged derogations, however, remain in the
  // returned table, and the file keeps its earlier bytes.
  EXPECT_FALSE(refus.error().table.table.validee_le);
  EXPECT_FALSE(refus.error().table.table.validee_empreinte);
  EXPECT_EQ(refus.error().table.table.derogations, refus.error().table.derogations);
  EXPECT_EQ(::essais::lire_fichier(chemin), avant);

  // Horodatage blanc : refusé, la table revient telle quelle.
  ::essais::refuser_cle() = false;
  // The table comes back through the error and is moved into the next attempt. This chain lets a
  // caller retry without preparing again, which the existing file would forbid anyway.
  TablePreparee rendue = std::move(refus.error().table);
  auto blanc = TablePreparee::attester_relecture(std::move(rendue), "   ", progression);
  ASSERT_FALSE(blanc);
  // The key is available again here, so the blank timestamp alone causes this refusal.
  EXPECT_EQ(blanc.error().erreur, Erreur::decision_invalide("validation sans horodatage"));
  auto enfin = TablePreparee::attester_relecture(std::move(blanc.error().table), "2024-05-07T00:00:00+00:00",
                                                 progression);
  ASSERT_TRUE(enfin);
  // Read from disk rather than from the result, to show that the successful retry was really
  // saved.
  EXPECT_EQ(::essais::relire_table(chemin)->validee_le, "2024-05-07T00:00:00+00:00");
}

TEST(FacadeReprise, TirageMalsainRefuseAvecLeRemedeDeReprise) {
  using ::essais::avec;
  using ::essais::faux_personne;
  using ::essais::personne;
  // Both entries carry the same pseudonym, so replaced text could not tell P1 from P2.
  TableCorrespondance t = ::essais::table_de({avec(personne("P1", {"Jean Martin"}), faux_personne("Paul", "Durand")),
                                            avec(personne("P2", {"Luc Bernard"}), faux_personne("Paul", "Durand"))});
  // The path leads to no table, yet the refusal concerns the draw: resuming checks the table it is
  // handed and does not need the file for that.
  auto r = TablePreparee::reprendre_pour_relecture(t, "dossier-local", "/nulle/part");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().espece, Erreur::Espece::TirageImpossible);
  EXPECT_TRUE(r.error().detail.ends_with("la reprise ne peut pas la réparer.")) << r.error().detail;
}

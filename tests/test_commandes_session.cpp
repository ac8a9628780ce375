// La session par les commandes de la page, sur le vrai moteur : l'état des
// écrans, la reprise après un redémarrage, la source, la clé et le dossier
// des copies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "commandes.hpp"
#include "lien.hpp"
#include "paquet.hpp"
#include "soutien/harnais.hpp"

namespace application::commandes {
namespace {

namespace fs = std::filesystem;
using essais::Harnais;
using essais::erreur;
using essais::lu;
using Json = pseudonymisation::json::Json;

// Going through Json::dump quotes and escapes the path, so quotes or backslashes in a temporary
// directory name cannot break the body: /tmp/a gives {"chemin":"/tmp/a"}.
std::string chemin(const fs::path& p) { return R"({"chemin":)" + Json(p.string()).dump() + "}"; }

// Same body as chemin() with a second member. The phrase is passed untrimmed, which lets the tests
// send " tilleul de la cour " and check what the command makes of the blanks.
std::string chemin_phrase(const fs::path& p, std::string_view phrase) {
  return R"({"chemin":)" + Json(p.string()).dump() + R"(,"phrase":)" + Json(std::string(phrase)).dump() + "}";
}

// One person and one organisation, and both forms occur word for word in the letter written by
// dossier_confirme. Several tests compare the entries after a reload, so the list has to stay
// stable across them.
constexpr std::string_view kListe =
    R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Élodie Marchal"]},)"
    R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Cabinet Vasseur"]}]})";

// Un dossier de courriers, sa liste confirmée sous `phrase` avec un indice.
fs::path dossier_confirme(Harnais& h, std::string_view phrase, std::string_view indice = "le tilleul") {
  // The name "courriers" is relied on further down: the copies folder is derived from it, giving
  // courriers/courriers_fichiers_zozuda. Renaming it here means changing the expected paths in the
  // tests.
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  std::ofstream(dossier / "lettre.txt") << "Madame Élodie Marchal, du Cabinet Vasseur, a répondu.\n";
  // The list must be prepared before zozuda_attester can confirm it. EXPECT is used rather than
  // ASSERT because googletest's fatal assertions return without a value, which a function
  // returning a path cannot do.
  EXPECT_TRUE(h.invoquer("zozuda_preparer", kListe));
  // The same phrase is sent as key and as confirmation, so confirmation succeeds. The hint travels
  // unmodified, which IndiceEtTableDUnChemin uses to send one with blanks around it.
  const std::string corps = R"({"chemin":)" + Json(dossier.string()).dump() + R"(,"phrase":)" +
                            Json(std::string(phrase)).dump() + R"(,"confirmation":)" +
                            Json(std::string(phrase)).dump() + R"(,"indice":)" + Json(std::string(indice)).dump() +
                            "}";
  EXPECT_TRUE(h.invoquer("zozuda_attester", corps));
  return dossier;
}

TEST(CommandesSession, EtatDUneSessionNeuveEtDeLaSource) {
  Harnais h;
  // The raw text is compared instead of parsed JSON, so member order and explicit nulls are pinned
  // too: a member dropped when empty would fail here.
  EXPECT_EQ(h.invoquer("zozuda_etat"),
            R"({"ecran":"corpus","attestee":false,"chemin_source":null,"phrase_prete":false,"indice":null,)"
            R"("chemin_copies":null})");
  EXPECT_EQ(h.invoquer("zozuda_reprendre"), "null");
  EXPECT_EQ(h.invoquer("zozuda_etat", "[1,2]"), h.invoquer("zozuda_etat")) << "sans argument, le corps n'est pas lu";

  // A path made of blanks counts as no path at all and gets its own message, distinct from the
  // "introuvable" one for a path that names nothing on disk.
  EXPECT_EQ(erreur(h.invoquer("zozuda_poser_source", chemin("  "))), "désignez le fichier ou le dossier.");
  const fs::path absent = h.travail() / "absent.txt";
  EXPECT_EQ(erreur(h.invoquer("zozuda_poser_source", chemin(absent))), "chemin introuvable : " + absent.string());
  const fs::path dossier = h.travail() / "courriers";
  fs::create_directories(dossier);
  // Blanks and the newline around the path are trimmed, and the answer is the cleaned path as a
  // JSON string. A pasted path with a trailing newline is therefore accepted.
  EXPECT_EQ(h.invoquer("zozuda_poser_source", chemin(" " + dossier.string() + "\n")), Json(dossier.string()).dump());
  // Pas encore de table : le dossier des copies que la source aurait.
  const Json etat = lu(h.invoquer("zozuda_etat"));
  EXPECT_EQ(etat["chemin_source"], dossier.string());
  // The copies path is derived from the source alone: folder "courriers" gives
  // "courriers_fichiers_zozuda" inside it. The next check makes sure that announcing this path
  // does not create it.
  EXPECT_EQ(etat["chemin_copies"], (dossier / "courriers_fichiers_zozuda").string());
  EXPECT_FALSE(fs::exists(dossier / "courriers_fichiers_zozuda"));
  // The local variable takes the namespace's name. Lookup before :: ignores variables, so the
  // initialiser still reaches lien::lire. The result has two layers, a read that may fail and a
  // link that may be absent, hence the double test below.
  auto lien = lien::lire(h.hote());
  ASSERT_TRUE(lien && *lien);
  EXPECT_EQ((*lien)->chemin_source, dossier);
}

TEST(CommandesSession, SourceDUneListeConfirmee) {
  Harnais h;
  const fs::path dossier = dossier_confirme(h, "tilleul de la cour");
  // Un autre fichier ne devient pas la source d'une liste confirmée : refus
  // nommé, rien ne change.
  const fs::path fichier = h.travail() / "autre.txt";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before the command looks at it.
  std::ofstream(fichier) << "texte";
  EXPECT_EQ(erreur(h.invoquer("zozuda_poser_source", chemin(fichier))),
            "la liste confirmée vaut pour « " + dossier.string() + " » : la source reste celle-là.");
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["chemin_source"], dossier.string());
  // Posing the source already in place is a success, so the refusal above depends on the path
  // being different and not on the list being confirmed.
  EXPECT_EQ(lu(h.invoquer("zozuda_poser_source", chemin(dossier))), dossier.string()) << "la même : succès";
  // Un dossier remplace la source.
  const fs::path autre = h.travail() / "autres";
  fs::create_directories(autre);
  EXPECT_EQ(lu(h.invoquer("zozuda_poser_source", chemin(autre))), autre.string());
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["chemin_source"], autre.string());
}

TEST(CommandesSession, PoserLaCle) {
  Harnais h;
  // Inside the raw string, \t is a JSON escape that decodes to a tab. The phrase is thus blanks
  // only and is refused as missing.
  EXPECT_EQ(erreur(h.invoquer("zozuda_poser_phrase", R"({"phrase":" \t "})")), "indiquez la clé de restitution.");
  EXPECT_EQ(h.invoquer("zozuda_poser_phrase", R"({"phrase":" n'importe laquelle "})"), "null") << "sans table : non vérifiée";
  // The handle returned by verrouiller() is a temporary that dies at the end of the statement, so
  // it is not held when the next command runs.
  EXPECT_EQ(h.contexte().etat.verrouiller()->phrase, "n'importe laquelle");
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["phrase_prete"], true);

  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  dossier_confirme(h, "tilleul de la cour");
  // Here the confirmed list has a table, so a phrase can be checked against it and "chêne" is
  // refused. The wording is left open; a non-empty error is enough.
  EXPECT_FALSE(erreur(h.invoquer("zozuda_poser_phrase", R"({"phrase":"chêne"})")).empty());
  EXPECT_EQ(h.contexte().etat.verrouiller()->phrase, "tilleul de la cour") << "la mauvaise clé ne remplace pas la bonne";
  // The trailing blank is trimmed before the table is tried, otherwise this key would fail like
  // the previous one.
  EXPECT_EQ(h.invoquer("zozuda_poser_phrase", R"({"phrase":"tilleul de la cour "})"), "null");
}

TEST(CommandesSession, ChargerLeDossierDesCopies) {
  Harnais h;
  EXPECT_EQ(erreur(h.invoquer("zozuda_charger_paquet", chemin_phrase(" ", "x"))),
            "désignez le fichier ou le dossier de l’étape 1.");
  const fs::path nu = h.travail() / "nu";
  fs::create_directories(nu);
  EXPECT_EQ(erreur(h.invoquer("zozuda_charger_paquet", chemin_phrase(nu, "x"))), paquet::kAucuneTable);

  // Une table jamais confirmée : l'erreur du moteur, la session intacte.
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  // The file is placed in a folder with the suffix of a copies folder, so that
  // zozuda_charger_paquet finds it when given the parent.
  const fs::path brouillon = h.travail() / "brouillon_fichiers_zozuda" / "table.chiffree";
  ASSERT_TRUE(paquet::ecrire_table_paquet(brouillon, h.contexte().etat.verrouiller()->table_preparee->table, "hêtre"));
  // The phrase given is the one the table was written with. The refusal therefore comes from the
  // missing attestation and not from a key that fails to open it.
  EXPECT_EQ(erreur(h.invoquer("zozuda_charger_paquet", chemin_phrase(brouillon.parent_path(), "hêtre"))),
            "envoi bloqué : table de correspondance non validée par la relecture humaine : la façade exige la "
            "relecture attestée (A3) avant toute pseudonymisation");
  // Still on the review screen: the failed load has not replaced the list prepared a few lines
  // above.
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["ecran"], "relecture");

  // Un dossier confirmé par une autre session, chargé pendant une relecture :
  // la liste relue est abandonnée, mais la table de session la garde et une
  // nouvelle liste attend Nouveau traitement.
  fs::path dossier;
  std::string attendu;
  {
    // A second harness plays the other session. Its folder is copied under h.travail() while it is
    // still alive, and `dossier` is then redirected to the copy, so the rest of the test no longer
    // relies on its files.
    Harnais autre;
    dossier = dossier_confirme(autre, "tilleul de la cour");
    const fs::path ici = h.travail() / "courriers";
    fs::copy(dossier, ici, fs::copy_options::recursive);
    dossier = ici;
    attendu = lu(autre.invoquer("zozuda_reprendre"))["entrees"].dump();
  }
  // The wrong key comes first on purpose: a failed attempt must leave the same folder loadable
  // with the right key on the next line.
  EXPECT_FALSE(erreur(h.invoquer("zozuda_charger_paquet", chemin_phrase(dossier, "sapin du jardin"))).empty());
  const Json vue = lu(h.invoquer("zozuda_charger_paquet", chemin_phrase(dossier, " tilleul de la cour ")));
  EXPECT_EQ(vue["entrees"].dump(), attendu);
  EXPECT_EQ(vue["attestee"], true);
  EXPECT_EQ(vue["alertes_proches"], Json::array());
  EXPECT_EQ(vue["conflits"], Json::array());
  EXPECT_EQ(vue["indice"], "le tilleul");
  // The parent folder was given, yet the view reports the subfolder that holds the table.
  EXPECT_EQ(vue["chemin_copies"], (dossier / "courriers_fichiers_zozuda").string());
  EXPECT_EQ(h.contexte().etat.verrouiller()->phrase, "tilleul de la cour");
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["ecran"], "residus");
  EXPECT_TRUE(erreur(h.invoquer("zozuda_preparer", kListe)).starts_with("une liste est déjà dans l’app."));
}

// Un dossier des copies dont la table est sous une clé courte (faite avant
// la règle des 12 caractères) s'ouvre toujours : la longueur ne compte que
// pour une table neuve.
TEST(CommandesSession, UneCleCourteOuvreToujoursUnDossierExistant) {
  Harnais h;
  const fs::path dossier = dossier_confirme(h, "tilleul de la cour");
  const fs::path table = dossier / "courriers_fichiers_zozuda" / "table.chiffree";
  // The table is opened with its long key and written back under "if", which yields a confirmed
  // table under a two-character key without passing through zozuda_attester.
  auto lue = paquet::lire_table_paquet(table, "tilleul de la cour");
  ASSERT_TRUE(lue.has_value()) << lue.error();
  ASSERT_TRUE(paquet::ecrire_table_paquet(table, *lue, "if"));
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));

  const Json vue = lu(h.invoquer("zozuda_charger_paquet", chemin_phrase(dossier, "if")));
  EXPECT_EQ(vue["attestee"], true);
  EXPECT_EQ(h.invoquer("zozuda_poser_phrase", R"({"phrase":"if"})"), "null");
  EXPECT_EQ(h.contexte().etat.verrouiller()->phrase, "if");
  // Confirmer une liste sous cette clé dans ce même dossier : la table
  // existante s'ouvre, la longueur n'est pas jugée.
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  ASSERT_TRUE(h.invoquer("zozuda_poser_source", chemin(dossier)));
  ASSERT_TRUE(h.invoquer("zozuda_poser_phrase", R"({"phrase":"if"})"));
  // Order matters: the source tells where to look for the table, and the phrase already in the
  // session is tried on it. LierLaTableDuDossier shows the answer turning to false when that
  // phrase does not open it.
  EXPECT_EQ(h.invoquer("zozuda_lier_paquet_du_dossier"), "true");
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  const std::string corps = R"({"chemin":)" + Json(dossier.string()).dump() +
                            R"(,"phrase":"if","confirmation":"if","indice":null})";
  const Json attestee = lu(h.invoquer("zozuda_attester", corps));
  EXPECT_EQ(attestee["attestee"], true);
}

TEST(CommandesSession, IndiceEtTableDUnChemin) {
  Harnais h;
  // A path that does not exist is an ordinary answer here, null or false, and not an error, unlike
  // in zozuda_poser_source.
  EXPECT_EQ(h.invoquer("zozuda_lire_indice", chemin(h.travail() / "rien")), "null");
  EXPECT_EQ(h.invoquer("zozuda_source_a_une_table", chemin(h.travail() / "rien")), "false");
  EXPECT_EQ(h.invoquer("zozuda_lire_indice", chemin("  ")), "null");
  EXPECT_EQ(h.invoquer("zozuda_source_a_une_table", chemin("")), "false");
  const fs::path dossier = dossier_confirme(h, "tilleul de la cour", "  le tilleul  ");
  // The hint was given as "  le tilleul  " and comes back trimmed. The raw string includes the
  // JSON quotes.
  EXPECT_EQ(h.invoquer("zozuda_lire_indice", chemin(dossier)), R"("le tilleul")");
  EXPECT_EQ(h.invoquer("zozuda_source_a_une_table", chemin(dossier / "lettre.txt")), "false")
      << "à côté d'un fichier, son propre dossier des copies";
  EXPECT_EQ(h.invoquer("zozuda_source_a_une_table", chemin(dossier)), "true");
  // Une table à lui et une autre dans son dossier des copies : ambigu.
  fs::copy_file(dossier / "courriers_fichiers_zozuda" / "table.chiffree", dossier / "table.chiffree");
  const std::string ambigu =
      "plusieurs dossiers de copies se présentent — désignez celui des copies, pas un parent ambigu.";
  // Both commands must refuse with the same sentence. Choosing one of the two tables silently
  // could show the hint of the wrong one.
  EXPECT_EQ(erreur(h.invoquer("zozuda_lire_indice", chemin(dossier))), ambigu);
  EXPECT_EQ(erreur(h.invoquer("zozuda_source_a_une_table", chemin(dossier))), ambigu);
}

TEST(CommandesSession, LierLaTableDuDossier) {
  Harnais h;
  EXPECT_EQ(h.invoquer("zozuda_lier_paquet_du_dossier"), "false") << "sans source";
  const fs::path dossier = dossier_confirme(h, "tilleul de la cour");
  const fs::path table = dossier / "courriers_fichiers_zozuda" / "table.chiffree";
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  ASSERT_TRUE(h.invoquer("zozuda_poser_source", chemin(dossier)));
  EXPECT_EQ(h.invoquer("zozuda_lier_paquet_du_dossier"), "true");
  const Json etat = lu(h.invoquer("zozuda_etat"));
  EXPECT_EQ(etat["chemin_copies"], table.parent_path().string());
  // The hint was cleared with the session and comes back with the linked table, without any key
  // having been given.
  EXPECT_EQ(etat["indice"], "le tilleul");
  auto lien = lien::lire(h.hote());
  ASSERT_TRUE(lien && *lien);
  EXPECT_EQ((*lien)->chemin_table_paquet, std::nullopt) << "le lien n'est pas écrit";

  // Une clé dans la session qui n'ouvre pas la table : pas de lien.
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  ASSERT_TRUE(h.invoquer("zozuda_poser_source", chemin(dossier)));
  ASSERT_TRUE(h.invoquer("zozuda_poser_phrase", R"({"phrase":"chêne"})"));
  // A key that does not open the table gives false and not an error, and the session keeps no
  // table path, as the next line checks. "chêne" was accepted just before because no table was
  // linked yet to check it against.
  EXPECT_EQ(h.invoquer("zozuda_lier_paquet_du_dossier"), "false");
  EXPECT_EQ(h.contexte().etat.verrouiller()->chemin_table_paquet, std::nullopt);
  ASSERT_TRUE(h.invoquer("zozuda_poser_phrase", R"({"phrase":"tilleul de la cour"})"));
  EXPECT_EQ(h.invoquer("zozuda_lier_paquet_du_dossier"), "true");
}

TEST(CommandesSession, RedemarrageSurLeMemeDossierDeDonnees) {
  Harnais h;
  const fs::path dossier = dossier_confirme(h, "tilleul de la cour");
  const fs::path table = dossier / "courriers_fichiers_zozuda" / "table.chiffree";
  // The entries are saved as text before the restart, to be compared at the end with what the
  // copies folder gives back.
  const std::string entrees = lu(h.invoquer("zozuda_reprendre"))["entrees"].dump();
  ASSERT_TRUE(fs::exists(h.donnees() / "table.chiffree"));

  h.redemarrer();
  EXPECT_EQ(h.invoquer("zozuda_reprendre"), "null");
  EXPECT_FALSE(fs::exists(h.donnees() / "table.chiffree")) << "illisible sous la nouvelle clé : effacée";
  const Json etat = lu(h.invoquer("zozuda_etat"));
  EXPECT_EQ(etat["ecran"], "corpus");
  // Source, copies folder and hint survive the restart, but the key does not: phrase_prete is
  // false below, so it has to be entered again.
  EXPECT_EQ(etat["chemin_source"], dossier.string());
  EXPECT_EQ(etat["chemin_copies"], table.parent_path().string());
  EXPECT_EQ(etat["indice"], "le tilleul");
  EXPECT_EQ(etat["phrase_prete"], false);

  // Une liste neuve sur la même source, sous une autre clé : refusée en
  // nommant le dossier ; l'ancienne table s'ouvre toujours sous la sienne.
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  const std::string corps = R"({"chemin":)" + Json(dossier.string()).dump() +
                            R"(,"phrase":"chêne","confirmation":"chêne"})";
  EXPECT_EQ(erreur(h.invoquer("zozuda_attester", corps)),
            "le dossier des copies « " + table.parent_path().string() +
                " » a déjà une table que cette clé n'ouvre pas : rien n'a été remplacé.");
  EXPECT_TRUE(paquet::lire_table_paquet(table, "tilleul de la cour").has_value());

  // The failed confirmation above has left the old table usable: the original key still loads the
  // same entries, already attested.
  const Json vue = lu(h.invoquer("zozuda_charger_paquet", chemin_phrase(dossier, "tilleul de la cour")));
  EXPECT_EQ(vue["entrees"].dump(), entrees);
  EXPECT_EQ(vue["attestee"], true);
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["ecran"], "residus");
}

TEST(CommandesSession, ReprendreGardeLaSourceDeLaSession) {
  Harnais h;
  const fs::path dossier = dossier_confirme(h, "tilleul de la cour");
  h.redemarrer();
  const fs::path autre = h.travail() / "autres";
  fs::create_directories(autre);
  ASSERT_TRUE(h.invoquer("zozuda_poser_source", chemin(autre)));
  // Le lien vient d'être réécrit par la source : seule la table y manque.
  ASSERT_TRUE(lien::ecrire(h.hote(), {dossier, dossier / "courriers_fichiers_zozuda" / "table.chiffree"}));
  // "null" means no list was resumed, but the call still has an effect: it takes from the link the
  // table path that the session lacks. The source chosen since the restart wins over the one in
  // the link.
  EXPECT_EQ(h.invoquer("zozuda_reprendre"), "null");
  // This handle is kept to the end of the test, so no command should be invoked after this line
  // while it is alive.
  auto session = h.contexte().etat.verrouiller();
  EXPECT_EQ(session->chemin_source, autre);
  EXPECT_EQ(session->chemin_table_paquet, dossier / "courriers_fichiers_zozuda" / "table.chiffree");
}

}  // namespace
}  // namespace application::commandes

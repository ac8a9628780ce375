// Le parcours entier d'un dossier par les commandes de la page, enchaînées
// comme la page les enchaîne, sur le vrai moteur et un faux service de
// modèle : réglages, source, inventaire, liste, faux noms confirmés, lot
// (sites, résidus, verdicts), restitution, nouveau traitement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "paquet.hpp"
#include "soutien/harnais.hpp"
#include "soutien/serveur_modele.hpp"

namespace application::commandes {
namespace {

namespace fs = std::filesystem;
using essais::Harnais;
using essais::cite;
using essais::erreur;
using essais::lu;
using essais::octets;
using Json = pseudonymisation::json::Json;

// Scans the entries in order and returns the fake name of the first one whose code matches. An
// unknown code gives an empty string rather than a failure, so two views that both lack the code
// would compare equal and fail the EXPECT_NE on P2.
std::string substitut(const Json& vue, std::string_view code) {
  for (const Json& e : vue["entrees"]) {
    if (e["code"] == code) return e["substitut"].get<std::string>();
  }
  return {};
}

constexpr std::string_view kLettre =
    "Madame Élodie Marchal a écrit au Cabinet Vasseur le 3 mars pour demander le report de la réunion. "
    "Monsieur Bastien Lefort lui a répondu au 01 42 68 53 00 que la réunion aurait lieu comme prévu, dans la "
    "salle du conseil, et qu'il serait heureux de la recevoir avec ses documents.\n";
// Carries the two things that stop the batch further down: a web address, which calls for a
// decision on its host, and « LefortConseil », where a surname is glued inside a longer word.
constexpr std::string_view kNote =
    "Note : Élodie Marchal rappellera le Cabinet Vasseur depuis www.vasseur-avocats.fr demain matin, avant la "
    "réunion prévue avec Monsieur Bastien Lefort et les conseillers du cabinet LefortConseil.\n";
// English on purpose: both the inventory and the batch must report this text as outside the
// language, yet it still takes a number in the package.
constexpr std::string_view kAnglais =
    "The meeting was postponed until next week because the manager was travelling abroad. "
    "Please send the documents to the office before Friday so that everyone can read them.\n";

// P2 lists only the full « Bastien Lefort », never « Lefort » alone, which leaves a residue for
// the verdict step to settle. The order matters too: P2 is second, and the end of the test reads
// it back as entrees[1].
constexpr std::string_view kListe =
    R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Élodie Marchal","Madame Marchal"]},)"
    R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Bastien Lefort"]},)"
    R"({"code":"O1","categorie":"organisation","genre":"inconnu","formes":["Cabinet Vasseur"]}]})";

// One Harnais carries the state from command to command, so the steps cannot be reordered: the
// list must exist before it is attested, and the hosts are settled before the residues. ASSERT
// guards the results that later lines index or dereference; EXPECT lets the run go on.
TEST(CommandesParcours, DuDossierALaRestitutionPuisNouveauTraitement) {
  auto serveur = essais::ServeurModele::demarrer();
  ASSERT_NE(serveur, nullptr);
  // L'arbitre des passages douteux tient tout pour un nom ; l'inventaire
  // reçoit une identité pour chaque groupe d'écritures.
  serveur->sur_invite("VERDICT: nom", essais::Reponse::chat("VERDICT: nom"));
  serveur->par_defaut(essais::Reponse::chat(
      R"({"identite": true, "ambigu": false, "categorie": "personne", "genre": "f", "douteuses": []})"));
  Harnais h;
  const fs::path dossier = h.travail() / "courriers";
  const fs::path copies = dossier / "courriers_fichiers_zozuda";
  fs::create_directories(dossier);
  // Each stream is a temporary, closed at the end of its statement, so the content is on disk
  // before a command reads the folder. The a_ to d_ prefixes fix the name order that the numbering
  // check relies on.
  std::ofstream(dossier / "a_lettre.txt") << kLettre;
  std::ofstream(dossier / "b_english.txt") << kAnglais;
  std::ofstream(dossier / "c_photo.png") << "png";
  std::ofstream(dossier / "d_note.txt") << kNote;

  // Réglages de l'assistant.
  const Json juge = lu(h.invoquer("zozuda_juge_enregistrer",
                                  R"({"juge":{"endpoint":")" + serveur->endpoint() + R"(","modele":"mistral-7b"}})"));
  EXPECT_EQ(juge["modele"], "mistral-7b");
  EXPECT_EQ(lu(h.invoquer("zozuda_juge"))["endpoint"], serveur->endpoint());

  // La source, puis l'état des écrans.
  ASSERT_TRUE(h.invoquer("zozuda_poser_source", R"({"chemin":)" + cite(dossier) + "}"));
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["chemin_source"], dossier.string());

  // L'inventaire : l'avancement part vers la page, la liste proposée revient.
  const Json inventaire = lu(h.invoquer("zozuda_inventorier", R"({"chemin":)" + cite(dossier) + "}"));
  // Four files are in the folder but two count: the letter and the note. The English text is
  // listed apart and the image is not counted.
  EXPECT_EQ(inventaire["fichiers"], 2) << inventaire.dump();
  EXPECT_EQ(inventaire["hors_langue"], Json::parse(R"(["b_english.txt"])"));
  std::string formes;
  // All the forms are joined into one string, so the check does not depend on how the inventory
  // groups or orders its entries.
  for (const Json& e : inventaire["entrees"]) formes += e["formes"].dump();
  EXPECT_NE(formes.find("Marchal"), std::string::npos) << formes;
  EXPECT_NE(formes.find("Lefort"), std::string::npos) << formes;
  bool avancement = false;
  for (const auto& [nom, charge] : h.hote().evenements()) avancement |= nom == "zozuda-avancement";
  EXPECT_TRUE(avancement);

  // La liste, relue : un faux nom re-tiré, un autre imposé ; une seconde
  // liste est refusée.
  const Json preparee = lu(h.invoquer("zozuda_preparer", kListe));
  const Json retiree = lu(h.invoquer("zozuda_retirer", R"({"code":"P2"})"));
  EXPECT_NE(substitut(retiree, "P2"), substitut(preparee, "P2"));
  EXPECT_EQ(substitut(lu(h.invoquer("zozuda_imposer_substitut", R"({"code":"P1","substitut":"Inès Carron"})")), "P1"),
            "Inès Carron");
  EXPECT_TRUE(erreur(h.invoquer("zozuda_preparer", kListe)).starts_with("une liste est déjà dans l’app."));
  // La page reconnaît ce refus à son espèce, pas à ses mots.
  EXPECT_EQ(h.invoquer_avec_genre("zozuda_preparer", kListe).error().genre, vues::GenreErreur::ListePresente);
  // The phrase given here is the one that later opens the table and restores the names; it must
  // stay identical in all those calls.
  const Json attestee = lu(h.invoquer("zozuda_attester", R"({"chemin":)" + cite(dossier) +
                                                             R"(,"phrase":"tilleul de la cour","confirmation":"tilleul de la cour"})"));
  EXPECT_EQ(attestee["attestee"], true);
  EXPECT_EQ(attestee["chemin_copies"], copies.string());

  // Le lot : d'abord le site, sans rien écrire.
  Json vue = lu(h.invoquer("zozuda_traiter", R"({"chemin":)" + cite(dossier) + "}"));
  ASSERT_EQ(vue["hotes"].size(), 1u) << vue.dump();
  EXPECT_EQ(vue["hotes"][0]["hote"], "vasseur-avocats.fr");
  EXPECT_EQ(vue["ignores"], Json::parse(R"(["c_photo.png"])"));
  EXPECT_FALSE(fs::exists(copies / "fichiers.chiffree"));
  EXPECT_FALSE(fs::exists(copies / "1.docx"));

  // Le site remplacé : la note s'arrête sur « Lefort » collé dans un mot.
  vue = lu(h.invoquer("zozuda_trancher_hotes", R"({"decisions":[{"hote":"vasseur-avocats.fr","garder":false}]})"));
  ASSERT_EQ(vue["termine"], false) << vue.dump();
  EXPECT_EQ(vue["en_cours"], (dossier / "d_note.txt").string());
  ASSERT_FALSE(vue["residus"].empty()) << vue.dump();
  // Starts one past the last valid index as a « not found » mark: with two residues and no «
  // Lefort », ligne stays 2 and the ASSERT_LT below stops the test.
  std::size_t ligne = vue["residus"].size();
  for (const Json& r : vue["residus"]) {
    if (r["surface"] == "Lefort") ligne = r["index"].get<std::size_t>();
  }
  ASSERT_LT(ligne, vue["residus"].size()) << vue.dump();

  // Le verdict « identite » : l'écriture rejoint la liste, le lot finit.
  Json verdicts = Json::array();
  for (const Json& r : vue["residus"]) {
    const std::size_t i = r["index"].get<std::size_t>();
    // One triple per residue: index, verdict, null. If « Lefort » has index 0 out of two, this
    // builds [0,"identite",null] and [1,"bruit",null].
    verdicts.push_back(Json::array({i, i == ligne ? "identite" : "bruit", nullptr}));
  }
  vue = lu(h.invoquer("zozuda_trancher", R"({"verdicts":)" + verdicts.dump() + "}"));
  ASSERT_EQ(vue["termine"], true) << vue.dump();
  EXPECT_EQ(vue["hors_langue"], Json::parse(R"(["b_english.txt"])"));
  // Number 2 belongs to the English text, hence the jump from 1 to 3.
  for (std::string_view nom : {"1.docx", "1.md", "3.docx", "3.md"}) EXPECT_TRUE(fs::exists(copies / nom)) << nom;
  const std::string note = octets(copies / "3.md");
  for (std::string_view reel : {"Marchal", "Lefort", "Vasseur", "vasseur-avocats"}) {
    EXPECT_EQ(note.find(reel), std::string::npos) << reel << " dans " << note;
  }
  EXPECT_EQ(octets(copies / "1.md").find("01 42 68 53 00"), std::string::npos);
  const fs::path table = copies / "table.chiffree";
  auto liste = paquet::lire_table_paquet(table, "tilleul de la cour");
  ASSERT_TRUE(liste.has_value()) << liste.error();
  // « Lefort » was not in the submitted list, so finding it here proves that the verdict was
  // written into the saved table.
  EXPECT_NE(std::ranges::find(liste->entrees[1].formes_reelles, "Lefort"), liste->entrees[1].formes_reelles.end());
  auto fichiers = paquet::lire_fichiers_paquet(table, "tilleul de la cour");
  ASSERT_TRUE(fichiers.has_value()) << fichiers.error();
  // The expected values below give only a number and a source and leave copie unset, so it is
  // cleared before the whole structures are compared.
  for (paquet::FichierNumerote& f : *fichiers) f.copie.reset();
  // Numbers follow the file names and skip the image without leaving a gap: d_note.txt gets 3, not
  // 4.
  EXPECT_EQ(*fichiers,
            (std::vector<paquet::FichierNumerote>{{1, "a_lettre.txt"}, {2, "b_english.txt"}, {3, "d_note.txt"}}));
  auto paires = paquet::lire_paires_paquet(table, "tilleul de la cour");
  ASSERT_TRUE(paires.has_value()) << paires.error();
  EXPECT_FALSE(paires->empty());

  // Les vrais noms reviennent dans la copie revenue.
  const Json rendu = lu(h.invoquer("zozuda_rendre", R"({"chemin":)" + cite(copies / "3.md") + R"(,"phrase":"tilleul de la cour"})"));
  ASSERT_EQ(rendu["fichiers"].size(), 1u) << rendu.dump();
  const std::string retabli = octets(rendu["fichiers"][0]["destination"].get<std::string>());
  for (std::string_view reel : {"Élodie Marchal", "Bastien Lefort", "Cabinet Vasseur", "www.vasseur-avocats.fr"}) {
    EXPECT_NE(retabli.find(reel), std::string::npos) << reel << " dans " << retabli;
  }

  // Nouveau traitement : dépôt et lien vidés, le dossier des copies reste.
  const std::string copie = octets(copies / "1.docx");
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  // The temporary returned by verrouiller() lives until the end of this statement, so the state is
  // read through it and it is gone before the next line.
  EXPECT_TRUE(h.contexte().etat.verrouiller()->depot->documents().empty());
  EXPECT_FALSE(fs::exists(h.donnees() / "session_lien.json"));
  EXPECT_EQ(octets(copies / "1.docx"), copie);
  // paires was checked to hold a value, so a table that could no longer be read would compare
  // unequal and fail here.
  EXPECT_EQ(paquet::lire_paires_paquet(table, "tilleul de la cour"), paires);
}

}  // namespace
}  // namespace application::commandes

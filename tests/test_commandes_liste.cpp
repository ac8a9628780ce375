// La liste par les commandes de la page, sur le vrai moteur : préparer,
// re-tirer, imposer, confirmer.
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
using essais::cite;
using essais::erreur;
using essais::lu;
using essais::octets;
using Json = pseudonymisation::json::Json;

// Deux personnes et une organisation, formes douteuses absentes.
constexpr std::string_view kListe =
    R"({"entrees":[{"code":"P1","categorie":"personne","genre":"feminin","formes":["Élodie Marchal"," Mme Marchal ",""]},)"
    R"({"code":"P2","categorie":"personne","genre":"masculin","formes":["Bastien Lefort"],"formes_douteuses":["  "]},)"
    R"(["O1","organisation","inconnu",["Cabinet Vasseur"]]]})";

// Builds the JSON body for zozuda_attester. The path, key and confirmation are quoted and escaped
// here, but the hint is inserted as it stands, so callers pass JSON: null by default, or a string
// with its own quotes such as "un arbre".
std::string attestation(const fs::path& chemin, std::string_view phrase, std::string_view confirmation,
                        std::string_view indice = "null") {
  return R"({"chemin":)" + cite(chemin) + R"(,"phrase":)" + Json(std::string(phrase)).dump() +
         R"(,"confirmation":)" + Json(std::string(confirmation)).dump() + R"(,"indice":)" + std::string(indice) +
         "}";
}

// The file name matters to callers: courrier.txt leads to a copies folder named
// courrier_fichiers_zozuda beside it, a path the tests write out themselves.
fs::path source_dans(const Harnais& h, std::string_view nom = "courrier.txt") {
  const fs::path source = h.travail() / nom;
  std::ofstream(source) << "Madame Élodie Marchal a écrit au Cabinet Vasseur.\n";
  return source;
}

// Gives an empty string both when the code is not in the view and when its substitute is not a
// string, so callers can compare results without testing for null.
std::string substitut(const Json& vue, std::string_view code) {
  for (const Json& e : vue["entrees"]) {
    if (e["code"] == code) return e["substitut"].is_string() ? e["substitut"].get<std::string>() : "";
  }
  return "";
}

TEST(CommandesListe, ConversionDesEntreesRefuseLaPremiereFaute) {
  struct Cas {
    std::string_view entrees;
    std::string attendu;
  };
  // The cases also fix the order of the checks. A blank code with no forms is reported for its
  // code, so the code comes before the forms. Blank forms do not count, which leaves " P1 " with
  // none, and the message quotes that code with its spaces. Category and genre must match exactly:
  // "Personne" and the accented "féminin" are refused. In the last case P2 has a bad category and
  // P3 a bad genre, and P2's fault is the one returned because entries are taken in order.
  const Cas cas[] = {
      {"[]", "ajoutez au moins une personne ou une organisation. Un nom absent de la liste restera visible."},
      {R"([{"code":"  ","categorie":"personne","genre":"inconnu","formes":[]}])",
       "chaque entité doit avoir un code neutre (P1, O1…)."},
      {R"([{"code":" P1 ","categorie":"personne","genre":"inconnu","formes":["  ",""]}])",
       "l'entité «  P1  » n'a aucune forme."},
      {R"([{"code":"P1","categorie":"Personne","genre":"inconnu","formes":["Léa Roux"]}])",
       "catégorie inconnue : Personne"},
      {R"([{"code":"P1","categorie":"personne","genre":"féminin","formes":["Léa Roux"]}])",
       "genre inconnu : féminin"},
      {R"([{"code":"P1","categorie":"personne","genre":"inconnu","formes":["Léa Roux"]},)"
       R"({"code":"P2","categorie":"societe","genre":"inconnu","formes":["Noé Roux"]},)"
       R"({"code":"P3","categorie":"personne","genre":"x","formes":["Ana Roux"]}])",
       "catégorie inconnue : societe"},
  };
  // One harness serves all the cases, so a refusal must leave nothing behind that would change the
  // next answer.
  Harnais h;
  for (const Cas& c : cas) {
    EXPECT_EQ(erreur(h.invoquer("zozuda_preparer", R"({"entrees":)" + std::string(c.entrees) + "}")), c.attendu)
        << c.entrees;
  }
  EXPECT_FALSE(fs::exists(h.donnees() / "table.chiffree")) << "aucune table préparée";
  // Deux fois le même code passe la conversion ; le moteur refuse la table.
  const std::string doublon =
      R"({"entrees":[{"code":"P1","categorie":"personne","genre":"inconnu","formes":["Léa Roux"]},)"
      R"({"code":"P1","categorie":"personne","genre":"inconnu","formes":["Noé Vidal"]}]})";
  // Only the presence of an error is checked, since the wording belongs to the engine.
  EXPECT_FALSE(erreur(h.invoquer("zozuda_preparer", doublon)).empty());
  EXPECT_FALSE(fs::exists(h.donnees() / "table.chiffree"));
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["ecran"], "corpus");
}

TEST(CommandesListe, ArgumentsMalFormesRefusesAvantLaCommande) {
  struct Cas {
    std::string_view commande;
    std::string_view corps;
    std::string debut;
  };
  // Each text is a prefix, and those ending in a colon leave the decoder's detail open. An entry
  // may be an object or an array read by position: code, category, genre, forms, doubtful forms.
  // The fifth may be left out, as in kListe, but a sixth is refused. Leaving out formes_douteuses
  // is likewise accepted, while giving it as null is not.
  const Cas cas[] = {
      {"zozuda_preparer", "{}",
       "invalid args `entrees` for command `zozuda_preparer`: command zozuda_preparer missing required key entrees"},
      {"zozuda_preparer", R"({"entrees":{"code":"P1"}})", "invalid args `entrees` for command `zozuda_preparer`: "},
      {"zozuda_preparer", R"({"entrees":[{"code":"P1","categorie":"personne","formes":[]}]})",
       "invalid args `entrees` for command `zozuda_preparer`: missing field `genre`"},
      {"zozuda_preparer",
       R"({"entrees":[{"code":"P1","categorie":"personne","genre":"inconnu","formes":["A B"],"formes_douteuses":null}]})",
       "invalid args `entrees` for command `zozuda_preparer`: invalid type: null"},
      {"zozuda_preparer", R"({"entrees":[["P1","personne","inconnu",["A B"],[],"de trop"]]})",
       "invalid args `entrees` for command `zozuda_preparer`: "},
      {"zozuda_retirer", R"({"code":1})", "invalid args `code` for command `zozuda_retirer`: invalid type: integer"},
      {"zozuda_imposer_substitut", R"({"code":"P1"})",
       "invalid args `substitut` for command `zozuda_imposer_substitut`: "},
      {"zozuda_attester", R"({"chemin":"/tmp","phrase":"a","confirmation":"a","indice":3})",
       "invalid args `indice` for command `zozuda_attester`: "},
      {"zozuda_attester", R"({"chemin":"/tmp","phrase":"a"})",
       "invalid args `confirmation` for command `zozuda_attester`: "},
  };
  Harnais h;
  for (const Cas& c : cas) {
    const std::string texte = erreur(h.invoquer(c.commande, c.corps));
    // On failure the message shows the body beside the text received, because several cases share
    // the same command.
    EXPECT_TRUE(texte.starts_with(c.debut)) << c.corps << " → " << texte;
  }
  EXPECT_FALSE(fs::exists(h.donnees() / "table.chiffree")) << "aucune commande n'a tourné";
}

TEST(CommandesListe, PreparerRelireConfirmer) {
  Harnais h;
  const fs::path source = source_dans(h);
  const Json vue = lu(h.invoquer("zozuda_preparer", kListe));
  EXPECT_EQ(vue["dossier"], "dossier-local");
  EXPECT_EQ(vue["attestee"], false);
  ASSERT_EQ(vue["entrees"].size(), 3u);
  // Forms are trimmed and blank ones dropped: " Mme Marchal " loses its spaces and the third,
  // empty form disappears.
  EXPECT_EQ(vue["entrees"][0]["formes"], Json::parse(R"(["Élodie Marchal","Mme Marchal"])"));
  EXPECT_EQ(vue["entrees"][2]["categorie"], "organisation");
  // Each entry already has a false name once the list is prepared, before anything is confirmed.
  for (const Json& e : vue["entrees"]) EXPECT_TRUE(e["substitut"].is_string()) << e.dump();
  EXPECT_TRUE(fs::exists(h.donnees() / "table.chiffree"));
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["ecran"], "relecture");

  // Une seconde liste est refusée, la première reste ; la liste vide garde
  // son propre refus.
  EXPECT_EQ(erreur(h.invoquer("zozuda_preparer", kListe)),
            "une liste est déjà dans l’app. Reprenez-la, ou Nouveau traitement pour une liste neuve. Les dossiers "
            "déjà sortis restent.");
  EXPECT_TRUE(erreur(h.invoquer("zozuda_preparer", R"({"entrees":[]})")).starts_with("ajoutez au moins"));
  // Taking the list up again returns the same false name, so resuming does not draw a new one, and
  // the two refusals above left the list alone.
  EXPECT_EQ(substitut(lu(h.invoquer("zozuda_reprendre")), "P1"), substitut(vue, "P1"));

  EXPECT_EQ(erreur(h.invoquer("zozuda_retirer", R"({"code":"  "})")), "indiquez le code de l'entité à re-tirer.");
  EXPECT_EQ(erreur(h.invoquer("zozuda_imposer_substitut", R"({"code":"","substitut":"x"})")),
            "indiquez le code de l'entité.");
  // The code is trimmed before the lookup, so " P2 " finds P2. Only that entry is drawn again; P1
  // keeps its false name.
  const Json retiree = lu(h.invoquer("zozuda_retirer", R"({"code":" P2 "})"));
  EXPECT_NE(substitut(retiree, "P2"), substitut(vue, "P2"));
  EXPECT_EQ(substitut(retiree, "P1"), substitut(vue, "P1"));

  // Un faux nom que le moteur refuse laisse la liste telle que le moteur
  // l'a laissée, sans réécrire la table de session.
  const std::string avant = octets(h.donnees() / "table.chiffree");
  // "Bastien Lefort" is the real name of P2, so it cannot serve as a false name for P1. The next
  // line names P9, a code that is not in the list. Comparing the bytes of the table before and
  // after shows that neither attempt rewrote it.
  EXPECT_FALSE(erreur(h.invoquer("zozuda_imposer_substitut", R"({"code":"P1","substitut":"Bastien Lefort"})")).empty());
  EXPECT_FALSE(erreur(h.invoquer("zozuda_imposer_substitut", R"({"code":"P9","substitut":"Inès Carron"})")).empty());
  EXPECT_EQ(octets(h.donnees() / "table.chiffree"), avant);
  EXPECT_EQ(lu(h.invoquer("zozuda_etat"))["ecran"], "relecture");
  // The same name refused for P9 is accepted for P1, so the earlier refusal came from the code and
  // not from the name.
  const Json imposee = lu(h.invoquer("zozuda_imposer_substitut", R"({"code":"P1","substitut":"Inès Carron"})"));
  EXPECT_EQ(substitut(imposee, "P1"), "Inès Carron");

  // La clé finit par une espace, pas sa confirmation : acceptée, gardée rognée.
  const Json attestee = lu(h.invoquer("zozuda_attester", attestation(source, "tilleul bleu ", "tilleul bleu")));
  const fs::path copies = h.travail() / "courrier_fichiers_zozuda";
  EXPECT_EQ(attestee["attestee"], true);
  EXPECT_EQ(attestee["phrase_prete"], true);
  EXPECT_EQ(attestee["indice"], nullptr);
  EXPECT_EQ(attestee["chemin_copies"], copies.string());
  EXPECT_EQ(attestee["chemin_source"], source.string());
  EXPECT_EQ(attestee["dossier"], "dossier-local");
  EXPECT_EQ(substitut(attestee, "P1"), "Inès Carron");
  // "tilleul bleu" has exactly 12 characters once trimmed, the shortest length accepted for a new
  // key.
  EXPECT_EQ(h.contexte().etat.verrouiller()->phrase, "tilleul bleu");
  // The table opens with the trimmed key, so the trimming took place before the table was
  // encrypted and not just in the session's copy.
  auto table = paquet::lire_table_paquet(copies / "table.chiffree", "tilleul bleu");
  ASSERT_TRUE(table.has_value()) << table.error();
  EXPECT_EQ(table->validee_le, "2026-03-14T09:00:00+00:00") << "l'horloge du harnais";
  auto lien = lien::lire(h.hote());
  ASSERT_TRUE(lien && *lien);
  // The link now holds the table beside the copies as well as the source, which lets a later
  // session find both.
  EXPECT_EQ(**lien, (lien::LienSession{source, copies / "table.chiffree"}));

  const Json etat = lu(h.invoquer("zozuda_etat"));
  EXPECT_EQ(etat["ecran"], "residus");
  EXPECT_EQ(etat["attestee"], true);
  // Confirmée, la liste ne change plus ; ce refus passe avant « aucune liste ».
  EXPECT_EQ(erreur(h.invoquer("zozuda_retirer", R"({"code":"P1"})")),
            "les faux noms sont déjà confirmés. Nouveau traitement pour en proposer d'autres.");
  // Confirming consumed the list, so a second attempt finds nothing to confirm even with the same
  // source and key.
  EXPECT_EQ(erreur(h.invoquer("zozuda_attester", attestation(source, "tilleul bleu", "tilleul bleu"))),
            "aucune liste à confirmer — validez d'abord les faux noms.");

  // Sans liste confirmée par un traitement précédent, une liste neuve
  // après `zozuda_recommencer` est acceptée.
  EXPECT_EQ(h.invoquer("zozuda_recommencer"), "null");
  // The same call was refused a moment ago because the names were confirmed. After the restart the
  // answer is that there is no list, so the confirmed state went too.
  EXPECT_EQ(erreur(h.invoquer("zozuda_retirer", R"({"code":"P1"})")), "aucune liste à relire.");
  EXPECT_EQ(lu(h.invoquer("zozuda_preparer", kListe))["attestee"], false);
}

// Les faux noms évitent les mots des sources de l'étape 1 : la source qui
// écrit, comme mots ordinaires, le prénom et le nom qu'une liste sans source
// tirait à Élodie Marchal en fait tirer d'autres, qu'elle n'écrit pas.
TEST(CommandesListe, LesFauxNomsEvitentLesMotsDesSources) {
  // Declared outside the block because the names drawn by the first harness must outlive it.
  std::string prenom, nom;
  {
    // This first harness has no source and gives the reference draw. The comparison means
    // something only because a second harness would draw the same names if no source were set.
    Harnais h;
    const Json vue = lu(h.invoquer("zozuda_preparer", kListe));
    const std::string complet = substitut(vue, "P1");
    // Cuts at the first space: "Inès Carron" gives "Inès" and "Carron". Without a space, npos + 1
    // wraps round to 0 and both variables hold the whole string.
    prenom = complet.substr(0, complet.find(' '));
    nom = complet.substr(complet.find(' ') + 1);
  }
  Harnais h;
  const fs::path dossier = h.travail() / "lot";
  fs::create_directories(dossier);
  std::ofstream(dossier / "note.txt") << "Le cadeau de " << prenom << " et la " << nom
                                      << " du jardin, pour Madame Élodie Marchal.\n";
  // The source is set before the list is prepared, since the false names are drawn during
  // preparation and the words to avoid must be known by then.
  ASSERT_TRUE(h.invoquer("zozuda_poser_source", R"({"chemin":)" + cite(dossier) + "}"));
  const std::string complet = substitut(lu(h.invoquer("zozuda_preparer", kListe)), "P1");
  // The two parts are checked separately: a new first name with the old surname would still repeat
  // a word of the source.
  EXPECT_NE(complet.substr(0, complet.find(' ')), prenom) << complet;
  EXPECT_NE(complet.substr(complet.find(' ') + 1), nom) << complet;
}

TEST(CommandesListe, AttesterRefuseAvantDeConsommerLaListe) {
  Harnais h;
  const fs::path source = source_dans(h);
  // This one list serves every attempt below. If a refusal consumed it, the next case would answer
  // that there is no list to confirm.
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  struct Cas {
    std::string corps;
    std::string attendu;
  };
  // The first case shows that a key of spaces counts as empty. "éléphantéée" has 11 letters but
  // takes 15 bytes in UTF-8, so a count of bytes would let it through. "   tilleul 12   " is 16
  // characters long with its spaces and 10 without; it matches its confirmation, then fails on
  // length.
  const Cas cas[] = {
      {attestation(source, "   ", "   "), "indiquez la clé de restitution."},
      {attestation(source, "tilleul de la cour", "Tilleul"), "les deux saisies ne sont pas identiques. Retapez-les."},
      {attestation("  ", "tilleul de la cour", "tilleul de la cour"),
       "désignez le fichier ou le dossier de l’étape 1 — la clé va dans le dossier des copies."},
      {attestation(h.travail() / "absent.txt", "tilleul de la cour", "tilleul de la cour"),
       "chemin introuvable : " + (h.travail() / "absent.txt").string()},
      // Une clé neuve de moins de 12 caractères, comptés en caractères (onze
      // lettres accentuées font 22 octets), espaces du bord ôtées.
      {attestation(source, "tilleul", "tilleul"), std::string(paquet::kCleTropCourte)},
      {attestation(source, "éléphantéée", "éléphantéée"), std::string(paquet::kCleTropCourte)},
      {attestation(source, "   tilleul 12   ", "tilleul 12"), std::string(paquet::kCleTropCourte)},
  };
  for (const Cas& c : cas) EXPECT_EQ(erreur(h.invoquer("zozuda_attester", c.corps)), c.attendu) << c.corps;

  // Le dossier des copies tient la table d'une autre session.
  const fs::path copies = h.travail() / "courrier_fichiers_zozuda";
  {
    // A second harness has its own working directory and its own key. Its table is copied out
    // while it is still alive, before its directory can go.
    Harnais autre;
    const fs::path sienne = source_dans(autre);
    ASSERT_TRUE(autre.invoquer("zozuda_preparer", kListe));
    ASSERT_TRUE(autre.invoquer("zozuda_attester", attestation(sienne, "sapin du jardin", "sapin du jardin")));
    fs::create_directories(copies);
    fs::copy_file(autre.travail() / "courrier_fichiers_zozuda" / "table.chiffree", copies / "table.chiffree");
  }
  const std::string avant = octets(copies / "table.chiffree");
  // "chêne" has 5 characters, yet the answer is about the existing table and not the length: the
  // minimum applies to a new key, and here the key is first tried on the table already in place.
  EXPECT_EQ(erreur(h.invoquer("zozuda_attester", attestation(source, "chêne", "chêne"))),
            "le dossier des copies « " + copies.string() +
                " » a déjà une table que cette clé n'ouvre pas : rien n'a été remplacé.");
  // This key does open the table, but the session was never linked to it, so replacing it is still
  // refused. IndiceAbsentGardeBlancEfface shows the linked case, where the replacement goes
  // through.
  EXPECT_EQ(erreur(h.invoquer("zozuda_attester", attestation(source, "sapin du jardin", "sapin du jardin"))),
            "des copies existent déjà dans ce dossier. À l’étape 1, ouvrez-les avec la clé de restitution, ou "
            "Restituer.");
  EXPECT_EQ(octets(copies / "table.chiffree"), avant);
  const Json etat = lu(h.invoquer("zozuda_etat"));
  EXPECT_EQ(etat["ecran"], "relecture") << "la liste reste en relecture";
  // Each attempt named a path, but none was kept: the source enters the session only when the
  // confirmation succeeds.
  EXPECT_EQ(etat["chemin_source"], nullptr);
}

TEST(CommandesListe, EchecsDEcritureDuDossierDesCopies) {
  Harnais h;
  const fs::path source = source_dans(h);
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  // Un fichier à la place du dossier des copies : la table ne s'y écrit pas,
  // la liste revient en relecture pour un nouvel essai.
  const fs::path copies = h.travail() / "courrier_fichiers_zozuda";
  std::ofstream(copies) << "pas un dossier";
  // Only the presence of an error is checked, since the wording may depend on the system.
  EXPECT_FALSE(erreur(h.invoquer("zozuda_attester", attestation(source, "tilleul de la cour", "tilleul de la cour"))).empty());
  Json etat = lu(h.invoquer("zozuda_etat"));
  EXPECT_EQ(etat["ecran"], "relecture");
  EXPECT_EQ(etat["chemin_source"], nullptr);
  // Frees the name so that a real directory can take its place, and the same list can be confirmed
  // without being prepared again.
  fs::remove(copies);

  // Un dossier à la place de l'indice : seule l'écriture de l'indice
  // échoue ; la liste confirmée, la clé et les chemins restent.
  fs::create_directories(copies / "indice.txt" / "plein");
  // The command returns an error although the table was written and the list confirmed. A caller
  // must therefore read the state again after an error and not assume that nothing changed.
  EXPECT_FALSE(erreur(h.invoquer("zozuda_attester", attestation(source, "tilleul de la cour", "tilleul de la cour", R"("un arbre")"))).empty());
  etat = lu(h.invoquer("zozuda_etat"));
  EXPECT_EQ(etat["ecran"], "residus");
  EXPECT_EQ(etat["phrase_prete"], true);
  EXPECT_EQ(etat["chemin_copies"], copies.string());
  EXPECT_TRUE(paquet::lire_table_paquet(copies / "table.chiffree", "tilleul de la cour").has_value());
  // The link was saved too, so the failed hint does not stop a later session from finding the
  // table.
  auto lien = lien::lire(h.hote());
  ASSERT_TRUE(lien && *lien);
  EXPECT_EQ((*lien)->chemin_table_paquet, copies / "table.chiffree");
}

TEST(CommandesListe, IndiceAbsentGardeBlancEfface) {
  Harnais h;
  const fs::path source = source_dans(h);
  const fs::path copies = h.travail() / "courrier_fichiers_zozuda";
  fs::create_directories(copies);
  // The file ends with a newline, but the hint comes back in the view without it.
  std::ofstream(copies / "indice.txt") << "le nom du chat\n";
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  Json vue = lu(h.invoquer("zozuda_attester", attestation(source, "tilleul de la cour", "tilleul de la cour")));
  EXPECT_EQ(vue["indice"], "le nom du chat") << "indice absent : le fichier reste";

  // La liste refaite dans le même dossier des copies (Nouveau traitement,
  // source reposée, table liée) remplace la table qu'ouvre sa clé.
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  // The order matters: the link command receives no path and works from the source already set.
  // Its answer "true" says that a table was linked, and this is what allows the next confirmation
  // to replace the table.
  ASSERT_TRUE(h.invoquer("zozuda_poser_source", R"({"chemin":)" + cite(source) + "}"));
  EXPECT_EQ(h.invoquer("zozuda_lier_paquet_du_dossier"), "true");
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  // The hint passed here is a JSON string of three spaces, not null. Null leaves indice.txt as it
  // is, while a blank string asks for its removal.
  vue = lu(h.invoquer("zozuda_attester", attestation(source, "tilleul de la cour", "tilleul de la cour", R"("   ")")));
  EXPECT_EQ(vue["indice"], nullptr);
  EXPECT_EQ(vue["attestee"], true);
  EXPECT_EQ(vue["phrase_prete"], true);
  EXPECT_EQ(vue["chemin_copies"], copies.string());
  EXPECT_FALSE(fs::exists(copies / "indice.txt")) << "indice blanc : effacé";
}

TEST(CommandesListe, EtatDeSubstitutionNeDeLaListeAttestee) {
  Harnais h;
  const fs::path source = source_dans(h);
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  // The lock is a temporary released at the end of the statement, so the following command can
  // take the session.
  EXPECT_FALSE(h.contexte().etat.verrouiller()->etat_substitution_du_lot().has_value()) << "pas de liste attestée";
  ASSERT_TRUE(h.invoquer("zozuda_attester", attestation(source, "tilleul de la cour", "tilleul de la cour")));
  {
    auto session = h.contexte().etat.verrouiller();
    auto etat = session->etat_substitution_du_lot();
    ASSERT_TRUE(etat.has_value()) << etat.error();
    // The state is checked against the validated table held by the same session, which shows that
    // it was built from that list.
    EXPECT_TRUE((*etat)->verifier_table(session->table_validee->table()).has_value());
    auto encore = session->etat_substitution_du_lot();
    EXPECT_EQ(*encore, *etat) << "gardé d'un appel à l'autre";
  }
  ASSERT_TRUE(h.invoquer("zozuda_recommencer"));
  // Reads the field itself: calling etat_substitution_du_lot would fail without a confirmed list,
  // whether or not an old state had been left in place.
  EXPECT_FALSE(h.contexte().etat.verrouiller()->etat_substitution.has_value()) << "oublié avec la liste";
}

TEST(CommandesListe, PersisterPairesSansCleNEcritRien) {
  Harnais h;
  const fs::path source = source_dans(h);
  ASSERT_TRUE(h.invoquer("zozuda_preparer", kListe));
  ASSERT_TRUE(h.invoquer("zozuda_attester", attestation(source, "tilleul de la cour", "tilleul de la cour")));
  const fs::path paires = h.travail() / "courrier_fichiers_zozuda" / "paires.chiffree";
  // The lock is held to the end of the test, so no command is invoked from here on: the state is
  // called directly and the files are read from disk.
  auto session = h.contexte().etat.verrouiller();
  // Keeps the key so that the same session can be tried without it and then with it, the rest of
  // the state being unchanged.
  const auto phrase = session->phrase;
  session->phrase.reset();
  // A missing key is not an error: the call succeeds and leaves no file, so success alone does not
  // tell a caller that the pairs were saved.
  EXPECT_TRUE(session->persister_paires().has_value());
  EXPECT_FALSE(fs::exists(paires));
  session->phrase = phrase;
  ASSERT_TRUE(session->persister_paires().has_value());
  // The path passed is that of the table, not of paires.chiffree, and the key is the one given at
  // confirmation.
  auto lues = paquet::lire_paires_paquet(h.travail() / "courrier_fichiers_zozuda" / "table.chiffree", "tilleul de la cour");
  ASSERT_TRUE(lues.has_value()) << lues.error();
  EXPECT_TRUE(lues->empty()) << "aucun document traité";
}

}  // namespace
}  // namespace application::commandes

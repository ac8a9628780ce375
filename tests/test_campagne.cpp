/*
 * Runs a whole inventory, from the documents on disk to the proposed table, against a fake model
 * server. A test writes its documents, scripts JSON verdicts by prompt fragment, then calls
 * lancer, which passes its Options to inventorier. The run reads the files, groups the names it
 * finds, asks the server about the groups and returns either a view or an error, while a shared
 * Journal keeps its announcements in order. Checks then compare the result, the journal and the
 * requests received, including that refused settings leave no line and open no connection.
 */
#include "campagne.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "langue.hpp"
#include "pseudonymisation/src/saisie.hpp"
#include "soutien/dossier_temporaire.hpp"
#include "soutien/serveur_modele.hpp"

namespace application::campagne {
namespace {

namespace inv = application::inventaire;
using essais::DossierTemporaire;
using essais::Message;
using essais::Reponse;
using essais::ServeurModele;

// APP_FIXTURES is a macro set by the build, so the tests find their sample documents from any
// working directory.
const fs::path kFixtures = fs::path(APP_FIXTURES) / "inventaire";

// Tout ce que la campagne annonce, dans l'ordre, une ligne par appel.
class Journal final : public pseudonymisation::Progression {
 public:
  void etapes_prevues(std::span<const std::string>) override {}
  // The line is logged before the hook runs, and noter has released the lock by then, so a hook
  // may read the journal.
  void debut_etape(std::size_t rang, std::size_t sur, std::string_view etape, bool detail) override {
    noter("étape " + std::to_string(rang) + "/" + std::to_string(sur) + " " + std::string(etape), detail);
    if (sur_etape) sur_etape(rang);
  }
  // A missing total is written as 0, for instance "avancement 3/0".
  void avancement(std::size_t fait, std::optional<std::size_t> total, std::string_view apercu, bool detail) override {
    noter("avancement " + std::to_string(fait) + "/" + std::to_string(total.value_or(0)) + " " + std::string(apercu),
          detail);
  }
  void message(std::string_view texte, bool detail) override { noter(std::string(texte), detail); }

  // Returns a copy taken under the lock, so a caller can walk it while lines are still being
  // added.
  std::vector<std::string> lignes() const {
    std::lock_guard l(verrou_);
    return lignes_;
  }
  // Pour les messages d'échec.
  std::string tout() const {
    // Goes through lignes(), which takes the lock itself; locking here as well would block, as
    // std::mutex can't be taken twice by one thread.
    std::string texte;
    for (const std::string& l : lignes()) texte += l + "\n";
    return texte;
  }
  bool contient(std::string_view ligne) const {
    // Compares whole lines, so a detail line is found only with its "[détail] " prefix.
    const auto l = lignes();
    return std::find(l.begin(), l.end(), ligne) != l.end();
  }

  // Empty by default. It runs on the thread that announces the stage, so its effect is in place
  // before the run goes on.
  std::function<void(std::size_t)> sur_etape;

 private:
  void noter(std::string ligne, bool detail) {
    std::lock_guard l(verrou_);
    lignes_.push_back((detail ? "[détail] " : "") + std::move(ligne));
  }
  // Mutable so that the const readers can lock it.
  mutable std::mutex verrou_;
  std::vector<std::string> lignes_;
};

// Un texte français qui passe la barrière de langue, sans autre capitale
// que celles des noms donnés : la moisson ne retient qu'eux.
std::string prose(const std::vector<std::string>& noms) {
  // The sentences start in lower case even after a full stop, since a capital there could be taken
  // for a name.
  std::string texte =
      "nous avons bien reçu le courrier du conseil et nous vous en remercions. le dossier est suivi avec "
      "attention par les services de la mairie, qui ont pris le temps de tout relire.\n";
  for (const std::string& n : noms) {
    // One sentence per list item: a name given twice is met twice, which is how tests set its
    // number of occurrences.
    texte += "pendant la réunion, le témoin " + n + " a pris la parole devant le conseil et il a parlé de la suite.\n";
  }
  return texte;
}

void ecrire(const fs::path& chemin, std::string_view texte) {
  // Binary mode keeps line feeds as written on every platform. The stream closes on return, so the
  // file is complete before a run reads it; its folder must already exist.
  std::ofstream f(chemin, std::ios::binary);
  f << texte;
}

// These constants are the exact text the server returns as message content. With "identite" true
// and a category, a group enters the proposed table; with "identite" false, it is counted among
// the common words.
const char* const kPersonneF = R"({"identite": true, "ambigu": false, "categorie": "personne", "genre": "f", "douteuses": []})";
const char* const kPersonneM = R"({"identite": true, "ambigu": false, "categorie": "personne", "genre": "m", "douteuses": []})";
const char* const kOrganisation = R"({"identite": true, "ambigu": false, "categorie": "organisation", "genre": null, "douteuses": []})";
const char* const kMotCourant = R"({"identite": false, "ambigu": false, "categorie": null, "genre": null, "douteuses": []})";

// The defaults form a valid run, so a test names only the settings it is about. An empty endpoint
// means the fixture's own server.
struct Options {
  std::string endpoint{};
  std::string modele = "mistral-7b";
  std::optional<std::uint32_t> max_jetons{};
  std::optional<std::string> effort{};
  std::optional<std::uint32_t> paralleles{};
  inv::Arret arret{};
  client_local::Milieu milieu = essais::milieu_d_essai();
};

class Campagne : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { client_local::preparer_http(); }
  void SetUp() override {
    serveur = ServeurModele::demarrer();
    ASSERT_NE(serveur, nullptr);
    // A name that a test doesn't script is thus judged a common word, and stays out of the
    // entries.
    serveur->par_defaut(Reponse::chat(kMotCourant));
    journal = std::make_shared<Journal>();
  }

  std::expected<vues::VueInventaire, vues::ErreurCommande> lancer(const fs::path& chemin, Options o = {}) {
    // Only a truly empty endpoint is replaced. Blanks such as "  " pass through, which is how the
    // refusal of a blank endpoint is tested.
    if (o.endpoint.empty()) o.endpoint = serveur->endpoint();
    return inventorier(chemin, o.endpoint, o.modele, o.max_jetons, o.effort, o.paralleles, o.arret, journal,
                       std::move(o.milieu));
  }

  std::unique_ptr<ServeurModele> serveur;
  std::shared_ptr<Journal> journal;
  DossierTemporaire dossier{"campagne"};
};

// Each case also carries faults that are checked later, so its message proves the order: endpoint,
// model, tokens, number of calls, then stop. The first case has all five wrong and must be told
// about the endpoint.
TEST_F(Campagne, RefusDesReglagesDansLOrdre) {
  // Raised from the start, so a case that gets past its settings ends on the stop message.
  auto leve = std::make_shared<std::atomic<bool>>(true);
  struct Cas {
    const char* nom;
    Options options;
    std::string attendu;
  };
  const std::string sans_endpoint = "indiquez où se trouve votre assistant. Sans lui, la recherche ne peut pas partir.";
  const std::string sans_modele = "indiquez le nom de l'assistant, comme il s'affiche chez vous.";
  const std::string jetons = "le réglage avancé du volume de réponse doit être strictement positif.";
  const std::string paralleles =
      "le nombre d'appels en même temps doit être vide (réglage normal), ou un nombre entre 1 et 16.";
  // The number of calls is tested on both sides of its range: 0 and 17 are refused, while 16
  // passes and the run gets as far as the stop.
  const Cas cas[] = {
      {"endpoint et modèle blancs", {.endpoint = "  ", .modele = " ", .max_jetons = 0, .paralleles = 0, .arret = leve},
       sans_endpoint},
      {"modèle blanc", {.modele = "\t", .max_jetons = 0, .arret = leve}, sans_modele},
      {"jetons nuls", {.max_jetons = 0, .paralleles = 17, .arret = leve}, jetons},
      {"zéro appel", {.paralleles = 0, .arret = leve}, paralleles},
      {"dix-sept appels", {.paralleles = 17}, paralleles},
      {"arrêt déjà demandé", {.paralleles = 16, .arret = leve}, "traitement arrêté."},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    Options o = c.options;
    if (o.endpoint.empty()) o.endpoint = serveur->endpoint();
    // The path doesn't exist, yet no case reports it: the settings and the stop are checked before
    // the disk is looked at.
    auto r = lancer(dossier / "absent", o);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.attendu);
  }
  EXPECT_TRUE(journal->lignes().empty());
  EXPECT_EQ(serveur->connexions(), 0u);
}

// A protected copy is known by its own name or by its folder's name. Each refusal comes before the
// first stage is announced.
TEST_F(Campagne, ChoixDesDocumentsRefuse) {
  // The file's own name is ordinary here; only the folder marks it as a copy.
  const fs::path copies = dossier / "fichiers_zozuda";
  fs::create_directories(copies);
  ecrire(copies / "notes.txt", prose({"Léa Fontaine"}));
  // The content isn't a real Word file, so the refusal must come from the name, before any attempt
  // to read it.
  ecrire(dossier / "rapport_zozuda.docx", "x");
  const fs::path seuls = dossier / "seuls";
  // Holds nothing but entries a folder run leaves out: a copy, two formats it doesn't read, a
  // hidden file, an encrypted table and a subfolder whose name ends in .txt.
  fs::create_directories(seuls);
  ecrire(seuls / "rapport_zozuda.txt", prose({"Léa Fontaine"}));
  fs::copy_file(kFixtures / "lettre.odt", seuls / "lettre.odt");
  ecrire(seuls / "notes.xyz", "x");
  ecrire(seuls / ".cache.txt", prose({"Léa Fontaine"}));
  ecrire(seuls / "table.chiffree", "x");
  // A directory with a text extension, to show that the name alone doesn't make it a readable
  // file.
  fs::create_directories(seuls / "sous.txt");

  struct Cas {
    fs::path chemin;
    std::string attendu;
  };
  const Cas cas[] = {
      {copies / "notes.txt", "« notes.txt » est déjà une copie protégée. Choisissez l'original."},
      {dossier / "rapport_zozuda.docx", "« rapport_zozuda.docx » est déjà une copie protégée. Choisissez l'original."},
      {seuls, "aucun fichier lisible dans ce dossier (texte, Word, PowerPoint, PDF, Markdown, HTML, tableur…)."},
      {dossier / "absent.txt", "ce chemin n'existe pas : " + (dossier / "absent.txt").string()},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.chemin);
    auto r = lancer(c.chemin);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.attendu);
  }
  // Refusé avant l'étape 1 : ni étape ni fichier écarté annoncés.
  EXPECT_TRUE(journal->lignes().empty());
}

// In a folder an .odt is set aside without an error; chosen on its own it goes on to extraction,
// and the user gets the reader's reason.
TEST_F(Campagne, FichierSeulDUnFormatInconnuVaALExtraction) {
  fs::copy_file(kFixtures / "lettre.odt", dossier / "lettre.odt");
  auto r = lancer(dossier / "lettre.odt");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().phrase.starts_with("lecture de lettre.odt : ")) << r.error();
  // The message must be longer than its prefix, so some cause follows the file's name.
  EXPECT_GT(r.error().phrase.size(), std::string("lecture de lettre.odt : ").size());
  EXPECT_EQ(r.error().genre, vues::GenreErreur::FichierRefuse);
  // Index 0 is the stage line. The file counts as read at this point, since the listing is
  // announced before extraction fails.
  EXPECT_EQ(journal->lignes()[1], "1 fichier(s) lu(s), 0 écarté(s)");
}

// In a mixed folder the English document is listed apart and the run goes on. When it is the only
// readable document, the same finding becomes the error of the whole run.
TEST_F(Campagne, FrancaisEtAnglais) {
  fs::copy_file(kFixtures / "compte_rendu.docx", dossier / "compte_rendu.docx");
  fs::copy_file(kFixtures / "minutes.docx", dossier / "minutes.docx");
  auto r = lancer(dossier.chemin());
  ASSERT_TRUE(r.has_value()) << r.error();
  // Only the French document is counted; the other one appears in hors_langue.
  EXPECT_EQ(r->fichiers, 1u);
  EXPECT_EQ(r->hors_langue, (std::vector<std::string>{"minutes.docx"}));
  // Les noms du document anglais ne partent pas chez l'assistant.
  for (const std::string& requete : serveur->requetes()) EXPECT_EQ(requete.find("Carter"), std::string::npos);

  const fs::path anglais = dossier / "anglais";
  fs::create_directories(anglais);
  fs::copy_file(kFixtures / "minutes.docx", anglais / "minutes.docx");
  // A file set aside must not count as a second document, so the language error still applies.
  ecrire(anglais / "image.odt", "x");
  auto seul = lancer(anglais);
  ASSERT_FALSE(seul.has_value());
  // The expected language is taken from the detector itself, so the test doesn't fix its value.
  auto langue = langue::extraire_si_francais(kFixtures / "minutes.docx");
  ASSERT_TRUE(langue.has_value());
  ASSERT_TRUE(std::holds_alternative<langue::PasFrancais>(*langue));
  EXPECT_EQ(seul.error(), langue::message_pas_francais("minutes.docx", std::get<langue::PasFrancais>(*langue).langue));
  EXPECT_EQ(seul.error().genre, vues::GenreErreur::HorsLangue);
}

// Des noms tous distincts d'au moins deux lettres, sans faute d'une lettre
// entre deux d'entre eux : chaque graphie est retenue seule.
std::vector<std::string> noms_distincts(std::size_t nombre) {
  std::vector<std::string> noms;
  const char* syllabes[] = {"ba", "co", "di", "fu", "ga", "ke", "li", "mo", "nu", "pa"};
  for (std::size_t i = 0; i < nombre; ++i) {
    std::string n = "Zo";
    // Uses the decimal digits of i, lowest first, to pick three syllables: 0 gives "Zobababa" and
    // 123 gives "Zofudico". Three digits make 1000 different names; beyond that they would repeat.
    for (std::size_t k = i, j = 0; j < 3; ++j, k /= 10) n += syllabes[k % 10];
    noms.push_back(n);
  }
  return noms;
}

// Un point d'accès que le client ne peut pas joindre (pas http://, nom sans
// adresse) : la recherche échoue avec l'espèce de l'assistant injoignable,
// et aucun autre refus n'en porte l'espèce.
TEST_F(Campagne, UnAssistantInjoignableSeDitParSonEspece) {
  ecrire(dossier / "note.txt", prose({"Léa Fontaine"}));
  struct Cas {
    const char* endpoint;
    vues::GenreErreur genre;
  };
  // The first address is refused for its scheme although its host resolves, and the second for its
  // name. The blank one is a fault in the settings, so it must not be reported as an assistant
  // that can't be reached.
  const Cas cas[] = {
      {"https://127.0.0.1:1234/v1", vues::GenreErreur::AssistantInjoignable},
      {"http://nom-sans-adresse.invalid:1234/v1", vues::GenreErreur::AssistantInjoignable},
      {"  ", vues::GenreErreur::Autre},
  };
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.endpoint);
    client_local::Milieu milieu = essais::milieu_d_essai();
    // Knows a single host and fails for the others, so the outcome doesn't depend on the machine's
    // DNS.
    milieu.resolveur = [](const std::string& hote, std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
      if (hote == "127.0.0.1") return std::vector<std::string>{"127.0.0.1"};
      return std::unexpected(std::string("nom inconnu"));
    };
    auto r = lancer(dossier.chemin(), {.endpoint = c.endpoint, .milieu = std::move(milieu)});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().genre, c.genre) << r.error();
  }
}

// Tests both sides of the threshold: 1000 names give no cost warning and 1001 give one.
TEST_F(Campagne, AvertissementDeCoutAuDelaDeMilleCandidats) {
  for (std::size_t nombre : {1000u, 1001u}) {
    SCOPED_TRACE(nombre);
    // A new journal for each size, so a line from one run can't satisfy a check on the other.
    journal = std::make_shared<Journal>();
    const fs::path d = dossier / std::to_string(nombre);
    fs::create_directories(d);
    std::vector<std::string> noms = noms_distincts(1000);
    // noms_distincts has no more than 1000 different names, so the extra one is added by hand.
    if (nombre == 1001) noms.push_back("Xavierqwz");
    ecrire(d / "liste.txt", prose(noms));
    // Mille appels : sous AddressSanitizer et une machine chargée, le silence
    // de 400 ms des autres essais ferait d'un appel lent un groupe à vérifier.
    client_local::Milieu patient = essais::milieu_d_essai();
    patient.silence_completion = std::chrono::seconds(30);
    auto r = lancer(d, {.paralleles = 16, .milieu = patient});
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_TRUE(journal->contient(std::to_string(nombre) + " mention(s) candidate(s), 0 écartée(s) par heuristique"))
        << journal->tout();
    // The text names 1001 in both turns, since it is only expected for that size.
    const std::string cout = "⚠ COÛT : 1001 surfaces distinctes, au-delà du seuil de 1000. Le regroupement est en "
                             "O(n²), puis un appel à l'assistant par groupe.";
    EXPECT_EQ(journal->contient(cout), nombre == 1001);
    // Every reply is the default one, so all groups must end as common words. A call that failed
    // or timed out would break this equality.
    EXPECT_EQ(r->groupes, r->mots_communs);
    EXPECT_TRUE(journal->contient("16 appel(s) en même temps"));
  }
}

// Without a capital to pick up there is nothing to ask, so no connection is opened, and the result
// is an empty table, not an error.
TEST_F(Campagne, AucunCandidatAucunAppelMaisLePointDAccesResolu) {
  ecrire(dossier / "plat.txt",
         "nous avons bien reçu le courrier du conseil et nous vous en remercions. le dossier est suivi avec "
         "attention par les services de la mairie, qui ont pris le temps de tout relire avant la fin du mois.\n");
  auto r = lancer(dossier.chemin());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(serveur->connexions(), 0u);
  EXPECT_EQ(r->groupes, 0u);
  EXPECT_EQ(r->identites, 0u);
  EXPECT_TRUE(r->table_vide);
  EXPECT_TRUE(r->entrees.empty());
  EXPECT_NE(r->rapport.find("**TABLE VIDE**"), std::string::npos);
  // With nothing set, the run announces its defaults: 8 calls at a time and 512 tokens.
  EXPECT_TRUE(journal->contient("8 appel(s) en même temps"));
  EXPECT_TRUE(journal->contient("budget de jetons du juge : 512"));

  client_local::Milieu sans_nom = essais::milieu_d_essai();
  // No name needs the assistant here either, yet the run must fail: the endpoint is resolved even
  // when no call follows.
  sans_nom.resolveur = [](const std::string& hote, std::uint16_t) -> std::expected<std::vector<std::string>, std::string> {
    return std::unexpected("nom inconnu : " + hote);
  };
  auto irresolu = lancer(dossier.chemin(), {.endpoint = "http://assistant.invalid:1234/v1", .milieu = sans_nom});
  ASSERT_FALSE(irresolu.has_value());
  EXPECT_NE(irresolu.error().phrase.find("assistant.invalid"), std::string::npos) << irresolu.error();
}

// Files passed over fall into two kinds. The .odt is counted and named in a detail line, while the
// hidden file and the encrypted one are left out of both counts.
TEST_F(Campagne, FichiersCachesEtChiffresTus) {
  ecrire(dossier / "note.txt", prose({"Karim Benali"}));
  ecrire(dossier / ".brouillon.txt", prose({"Léa Fontaine"}));
  ecrire(dossier / "liste.chiffree", prose({"Léa Fontaine"}));
  ecrire(dossier / "photo.odt", "x");
  auto r = lancer(dossier.chemin());
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->fichiers, 1u);
  EXPECT_EQ(r->ignores, 1u);
  EXPECT_TRUE(journal->contient("1 fichier(s) lu(s), 1 écarté(s)"));
  EXPECT_TRUE(journal->contient("[détail] écarté (format non lu) : " + (dossier / "photo.odt").string()));
  // The name was written only in the two silent files, so finding it in a request would mean that
  // one of them had been read.
  for (const std::string& requete : serveur->requetes()) EXPECT_EQ(requete.find("Fontaine"), std::string::npos);
}

// Le verdict se lit dans le contenu seul ; un modèle qui n'a parlé que dans
// son raisonnement a pourtant répondu : son groupe est illisible (coupé sur
// le budget si "length"), pas un appel raté à un assistant éteint.
TEST_F(Campagne, ObjetDansLeRaisonnementSeulAVerifier) {
  struct Cas {
    const char* nom;
    Message message;
    const char* pourquoi;
    std::uint32_t echecs_appel, coupes_budget;
  };
  const char* const illisible = "L'assistant a répondu de façon illisible.";
  // The reasoning of the first four cases holds a complete, valid verdict, so a run that read it
  // would find one identity. Text in any channel makes the group unreadable without a failed call.
  // With no text at all and a "length" stop, the group counts as a failed call and as a cut one.
  const Cas cas[] = {
      {"prose dans le contenu", {.content = "Voici.", .reasoning_content = kPersonneM}, illisible, 0, 0},
      {"contenu vide", {.content = "", .reasoning_content = kPersonneM}, illisible, 0, 0},
      {"contenu blanc", {.content = " \n ", .thinking = kPersonneM}, illisible, 0, 0},
      {"sans contenu", {.reasoning = kPersonneM}, illisible, 0, 0},
      {"budget épuisé en réfléchissant",
       {.content = "", .reasoning_content = "Voyons si Karim Benali", .finish_reason = "length"},
       illisible,
       0,
       1},
      // Aucun canal n'a parlé avant le budget : l'assistant a bien répondu, sa
      // réponse a été coupée ; jamais « est-il allumé ? ».
      {"rien du tout",
       {.content = "", .finish_reason = "length"},
       "La réponse de l'assistant a été coupée par son budget de jetons : augmentez le nombre maximal de jetons dans "
       "les réglages de l'assistant, ou videz-le.",
       1,
       1},
  };
  ecrire(dossier / "note.txt", prose({"Karim Benali"}));
  for (const Cas& c : cas) {
    SCOPED_TRACE(c.nom);
    serveur->par_defaut(Reponse::chat(c.message));
    auto r = lancer(dossier / "note.txt");
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->identites, 0u);
    // Stops this test if the list is empty, because the lines below read its first element.
    ASSERT_EQ(r->a_verifier.size(), 1u);
    EXPECT_EQ(r->a_verifier[0].formes, (std::vector<std::string>{"Karim Benali"}));
    EXPECT_EQ(r->a_verifier[0].pourquoi, c.pourquoi);
    EXPECT_EQ(r->ambigues, 1u);
    EXPECT_EQ(r->echecs_appel, c.echecs_appel);
    EXPECT_EQ(r->coupes_budget, c.coupes_budget);
  }
}

// Takes one folder through all four stages. Two documents are read and the .odt is set aside;
// three names are accepted, one call fails, and the other groups are common words.
TEST_F(Campagne, DeuxDocumentsFrancaisTableProposeeEtAnnonces) {
  fs::copy_file(kFixtures / "compte_rendu.docx", dossier / "compte_rendu.docx");
  fs::copy_file(kFixtures / "lettre.pdf", dossier / "lettre.pdf");
  fs::copy_file(kFixtures / "lettre.odt", dossier / "lettre.odt");
  // Les civilités restent hors des graphies : « Madame Léa Fontaine » et
  // « Léa Fontaine » sont une seule personne. « Roussel et Fils » se coupe
  // en deux mots.
  serveur->sur_invite("Léa Fontaine »", Reponse::chat(kPersonneF));
  serveur->sur_invite("Karim Benali »", Reponse::chat(kPersonneM));
  serveur->sur_invite("« Bâtiments Morel »", Reponse::chat(kOrganisation));
  // This failure must touch only its own group: the run goes on and the name is put before the
  // user.
  serveur->sur_invite("« Roussel »", Reponse{.statut = 500, .corps = "panne"});
  auto r = lancer(dossier.chemin(), {.max_jetons = 300, .paralleles = 3});
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->fichiers, 2u);
  EXPECT_EQ(r->ignores, 1u);
  EXPECT_EQ(r->identites, 3u) << r->rapport;
  EXPECT_FALSE(r->table_vide);
  EXPECT_EQ(r->echecs_appel, 1u);
  // Every group ends in exactly one of the three counts, so none is lost, not even the one whose
  // call failed.
  EXPECT_EQ(r->groupes, r->identites + r->mots_communs + r->ambigues);
  // Codes par catégorie, dans l'ordre des groupes (le plus fréquent d'abord).
  std::vector<std::string> codes;
  for (const auto& e : r->entrees) codes.push_back(e.code + " " + e.formes.front() + " " + e.genre);
  // Numbers run separately for each letter, so the organisation is O1 although it comes third.
  EXPECT_EQ(codes, (std::vector<std::string>{"P1 Léa Fontaine feminin", "P2 Karim Benali masculin",
                                              "O1 Bâtiments Morel inconnu"}));
  EXPECT_EQ(r->entrees[0].formes, (std::vector<std::string>{"Léa Fontaine"}));
  EXPECT_NE(r->rapport.find("- **P1** (personne, f) : Léa Fontaine — 4 occurrence(s)\n"), std::string::npos)
      << r->rapport;
  ASSERT_EQ(r->a_verifier.size(), 1u);
  // Une erreur 500 : l'assistant a répondu, par une erreur, dite avec sa cause.
  EXPECT_EQ(r->a_verifier[0].pourquoi,
            "L'assistant a répondu par une erreur. Vérifiez qu'il est prêt et que le modèle choisi dans les réglages "
            "existe bien chez lui. (le modèle local a répondu : HTTP/1.1 500 Internal Server Error — panne)");
  EXPECT_EQ(r->a_verifier[0].formes, (std::vector<std::string>{"Roussel"}));
  EXPECT_EQ(r->a_verifier[0].occurrences, 2u);
  EXPECT_EQ(r->a_verifier[0].extraits.size(), 2u);
  // The budget set for the run must be in every request, not just the first.
  for (const std::string& requete : serveur->requetes()) EXPECT_NE(requete.find("\"max_tokens\":300"), std::string::npos);

  // Les annonces, hors avancement du jugement, dans l'ordre.
  std::vector<std::string> annonces;
  // Leaves out the progress lines, which are counted further down, and the detail line about the
  // access point.
  for (const std::string& l : journal->lignes()) {
    if (!l.starts_with("avancement ") && !l.starts_with("[détail] point d'accès")) annonces.push_back(l);
  }
  const std::string endpoint = serveur->endpoint();
  // Must come before the indexing. The first eight lines are read from the front and the last
  // three from the back, so lines in between may vary.
  ASSERT_GE(annonces.size(), 12u);
  EXPECT_EQ(annonces[0], "étape 1/4 Lecture du dossier");
  EXPECT_EQ(annonces[1], "2 fichier(s) lu(s), 1 écarté(s)");
  EXPECT_EQ(annonces[2], "[détail] écarté (format non lu) : " + (dossier / "lettre.odt").string());
  EXPECT_TRUE(annonces[3].ends_with(" écartée(s) par heuristique")) << annonces[3];
  EXPECT_EQ(annonces[4], "étape 2/4 Regroupement des écritures proches");
  EXPECT_TRUE(annonces[5].ends_with(" groupe(s) à examiner")) << annonces[5];
  EXPECT_EQ(annonces[6], "étape 3/4 L'assistant examine les noms");
  EXPECT_EQ(annonces[7], "[détail] endpoint déclaré : " + endpoint + " — modèle « mistral-7b »");
  EXPECT_EQ(annonces[annonces.size() - 3], "budget de jetons du juge : 300");
  EXPECT_EQ(annonces[annonces.size() - 2], "3 appel(s) en même temps");
  EXPECT_EQ(annonces.back(), "étape 4/4 Préparation de la liste proposée");
  std::size_t avancements = 0;
  // Each match adds 1, since a bool converts to 0 or 1.
  for (const std::string& l : journal->lignes()) avancements += l.starts_with("avancement ");
  // One progress line per group, the failed call included.
  EXPECT_EQ(avancements, r->groupes);
}

// Rebuilds the table as text from the entries and has the engine parse it again. What the user is
// shown and what the engine would load must be the same.
TEST_F(Campagne, LaTableProposeeRelueDonneLesEntrees) {
  // The verdict spells the doubtful form in lower case, and it must still be matched to "Fontaine"
  // as written in the document. It also leaves out "ambigu", which must not make it unreadable.
  serveur->sur_invite("« Léa Fontaine »",
                      Reponse::chat(R"({"identite": true, "categorie": "personne", "genre": "f", "douteuses": ["fontaine"]})"));
  serveur->sur_invite("« Karim Benali »", Reponse::chat(kPersonneM));
  // The first person is met three times, twice in full and once by surname, against once for the
  // other, so she comes first and gets P1.
  ecrire(dossier / "note.txt", prose({"Léa Fontaine", "Karim Benali", "Fontaine", "Léa Fontaine"}));
  auto r = lancer(dossier / "note.txt");
  ASSERT_TRUE(r.has_value()) << r.error();
  // Le rapport porte la table dans ses lignes : on la refait d'elles et le
  // lecteur du moteur doit y voir exactement `entrees`.
  std::string table = "code;catégorie;formes;genre\n";
  for (const auto& e : r->entrees) {
    std::string formes;
    for (const std::string& f : e.formes) {
      if (!formes.empty()) formes += "/";
      formes += f;
      // A question mark after a form marks it as doubtful, giving "P1;personne;Léa
      // Fontaine/Fontaine?;f" for the first row.
      if (std::find(e.formes_douteuses.begin(), e.formes_douteuses.end(), f) != e.formes_douteuses.end()) formes += "?";
    }
    // The entries spell the gender in full while the table uses one letter; any other value leaves
    // the column empty.
    table += e.code + ";" + e.categorie + ";" + formes + ";" + (e.genre == "feminin" ? "f" : e.genre == "masculin" ? "m" : "") + "\n";
  }
  auto relue = saisie_depuis_table(table);
  ASSERT_TRUE(relue.has_value()) << relue.error();
  EXPECT_EQ(*relue, r->entrees);
  ASSERT_EQ(r->entrees.size(), 2u);
  EXPECT_EQ(r->entrees[0], (vues::SaisieEntree{"P1", "personne", "feminin", {"Léa Fontaine", "Fontaine"}, {"Fontaine"}}));
  EXPECT_EQ(r->entrees[1], (vues::SaisieEntree{"P2", "personne", "masculin", {"Karim Benali"}, {}}));
}

// With an effort set, a 400 reply must lead to an explanation that names that setting, since the
// user can change it. It still counts as a failed call.
TEST_F(Campagne, RefusDeLEffortNommeLeReglage) {
  serveur->par_defaut(Reponse{.statut = 400, .corps = "unknown field"});
  ecrire(dossier / "note.txt", prose({"Karim Benali"}));
  auto r = lancer(dossier / "note.txt", {.effort = "high"});
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_EQ(r->a_verifier.size(), 1u);
  EXPECT_NE(r->a_verifier[0].pourquoi.find("effort de raisonnement"), std::string::npos) << r->a_verifier[0].pourquoi;
  EXPECT_EQ(r->echecs_appel, 1u);
}

// The hook raises the flag as stage 1 is announced, so the stop arrives after the initial checks
// and before any question is sent.
TEST_F(Campagne, ArretPendantLaLecture) {
  ecrire(dossier / "a.txt", prose({"Karim Benali"}));
  ecrire(dossier / "b.txt", prose({"Léa Fontaine"}));
  auto drapeau = std::make_shared<std::atomic<bool>>(false);
  journal->sur_etape = [&](std::size_t rang) {
    if (rang == 1) drapeau->store(true);
  };
  auto r = lancer(dossier.chemin(), {.arret = drapeau});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "traitement arrêté.");
  EXPECT_EQ(serveur->connexions(), 0u);
}

// Le même dossier lu sur un fil et sur huit : même inventaire, mêmes
// annonces. Des documents de plusieurs formats (dont un PDF, lu par un
// enfant isolé), un en anglais, des noms répétés d'un document à l'autre.
TEST_F(Campagne, UnDossierLuSurHuitFilsDonneLeMemeInventaire) {
  fs::copy_file(kFixtures / "compte_rendu.docx", dossier / "compte_rendu.docx");
  fs::copy_file(kFixtures / "lettre.pdf", dossier / "lettre.pdf");
  fs::copy_file(kFixtures / "minutes.docx", dossier / "minutes.docx");
  // "Benali" appears both alone and within a full name, so the grouping has to join spellings
  // found in different documents.
  const std::vector<std::string> noms = {"Karim Benali", "Léa Fontaine", "Zobacodi", "Benali", "Inès Morel"};
  // Writes note-10 to note-23; two digits throughout keep name order equal to number order. Note i
  // holds names i and i + 2 modulo 5, so note-13 pairs "Benali" with "Karim Benali".
  for (std::size_t i = 0; i < 14; ++i) {
    ecrire(dossier / ("note-" + std::to_string(10 + i) + ".txt"),
           prose({noms[i % noms.size()], noms[(i + 2) % noms.size()]}));
  }
  serveur->sur_invite("Léa Fontaine »", Reponse::chat(kPersonneF));
  serveur->sur_invite("Karim Benali »", Reponse::chat(kPersonneM));
  // Huit appels à la fois sous AddressSanitizer, sur deux cœurs chargés : le
  // silence de 400 ms des autres essais ferait d'un appel lent un groupe à
  // vérifier sur un fil et pas sur l'autre.
  client_local::Milieu patient = essais::milieu_d_essai();
  patient.silence_completion = std::chrono::seconds(30);
  // Turns a run into one string: the whole view as JSON, then the announcements. A single
  // comparison thus covers the counts, the order of the entries and the report. Each run starts a
  // new journal.
  const auto inventaire = [&](std::size_t fils) {
    journal = std::make_shared<Journal>();
    auto r = inventorier(dossier.chemin(), serveur->endpoint(), "mistral-7b", {}, {}, {}, {}, journal, patient, fils);
    // An error also becomes text, so a run that fails is compared and printed like the others.
    std::string vu = r ? vues::en_json(*r).dump() : "erreur : " + r.error().phrase;
    for (const std::string& l : journal->lignes()) {
      // Progress lines follow the order in which parallel calls end, which may differ from run to
      // run.
      if (!l.starts_with("avancement ")) vu += "\n" + l;
    }
    return vu;
  };
  const std::string seul = inventaire(1);
  // Guards the comparison: without it, two runs that failed in the same way would be equal and
  // pass.
  EXPECT_NE(seul.find("Karim Benali"), std::string::npos) << seul;
  EXPECT_NE(seul.find("minutes.docx"), std::string::npos) << seul;
  EXPECT_EQ(inventaire(8), seul);
  // A third number of threads splits the 17 documents differently.
  EXPECT_EQ(inventaire(3), seul);
}

// Each technical reason becomes a sentence for the user. Where a cause follows the colon, it is
// kept in brackets at the end: "échec de l'appel au juge" alone gives the plain question, and with
// a cause the same question followed by it. An unknown reason is returned unchanged, so nothing is
// hidden.
TEST(PourquoiDepuis, TableDesMotifs) {
  const std::pair<std::string, std::string> cas[] = {
      {"le juge s'est déclaré incapable de trancher", "L'assistant n'a pas pu dire si c'est quelqu'un à protéger."},
      {"identité rendue sans catégorie lisible",
       "L'assistant n'a pas dit s'il s'agit d'une personne ou d'une organisation."},
      {"plusieurs objets JSON aux verdicts contradictoires", "L'assistant s'est contredit. C'est à vous de décider."},
      {"le verdict recopie un objet présent dans un extrait soumis — recopie suspectée, tranchage humain",
       "La réponse de l'assistant n'était pas fiable. C'est à vous de décider."},
      {"verdict illisible (motif d'arrêt : length)", "L'assistant a répondu de façon illisible."},
      {"échec de l'appel au juge", "L'assistant n'a pas répondu. Est-il allumé ?"},
      {"échec de l'appel au juge : connexion au modèle local impossible : refusée",
       "L'assistant n'a pas répondu. Est-il allumé ? (connexion au modèle local impossible : refusée)"},
      {"le juge a répondu par une erreur : le modèle local a répondu : HTTP/1.1 500 — panne",
       "L'assistant a répondu par une erreur. Vérifiez qu'il est prêt et que le modèle choisi dans les réglages "
       "existe bien chez lui. (le modèle local a répondu : HTTP/1.1 500 — panne)"},
      {"réponse du juge coupée ou hors délai : lecture : délai dépassé",
       "La réponse de l'assistant est arrivée coupée ou trop tard. (lecture : délai dépassé)"},
      {"réponse du juge inexploitable : réponse du modèle illisible : à la position 12",
       "L'assistant a répondu de façon illisible. (réponse du modèle illisible : à la position 12)"},
      {"verdict coupé par le budget de jetons (512, motif d'arrêt length)",
       "La réponse de l'assistant a été coupée par son budget de jetons : augmentez le nombre maximal de jetons dans "
       "les réglages de l'assistant, ou videz-le."},
      {"autre chose", "autre chose"},
  };
  for (const auto& [motif, attendu] : cas) EXPECT_EQ(pourquoi_depuis(motif), attendu) << motif;
}

}  // namespace
}  // namespace application::campagne

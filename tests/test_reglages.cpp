/*
 * Pins down how the assistant record is normalised, read from and written to juge-local.json, and
 * how an address is probed. normaliser tests work on records in memory, while the file tests run
 * lire and enregistrer against a temporary folder that is emptied around each test. Probe tests
 * talk to a model server started afresh for each test, so sonder and autodetecter go through real
 * HTTP exchanges. Messages are compared as exact text or by their opening words, so rewording one
 * in the tested code breaks these tests.
 */
#include "reglages.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "soutien/serveur_modele.hpp"

namespace application::reglages {
namespace {

namespace fs = std::filesystem;
using essais::Reponse;
using essais::ServeurModele;
using vues::VueSonde;

// Expected from normaliser only; sonder refuses an https address with its own shorter sentence,
// checked in Verdicts.
constexpr const char* kMessageHttp =
    "l'adresse de l'assistant doit commencer par http:// (pas https). Un autre ordinateur du réseau, un tunnel SSH "
    "ou WireGuard : c'est possible, et c'est vous qui en êtes responsable.";
// Expected both from normaliser and from lire, which shows that a range error found while reading
// a file comes out bare, without the "réglage de l'assistant illisible" prefix.
constexpr const char* kMessageParalleles =
    "le nombre d'appels en même temps doit être vide (réglage normal), ou un nombre entre 1 et 16.";

// Fields not passed here keep the defaults of JugeLocal, so a test case differs from them only
// where it says so.
JugeLocal juge(std::string endpoint, std::string logiciel = "") {
  JugeLocal j;
  j.endpoint = std::move(endpoint);
  j.logiciel = std::move(logiciel);
  return j;
}

TEST(Normaliser, ValeursGardeesEtDeduites) {
  struct Cas {
    JugeLocal entree;
    std::string endpoint;
    std::string logiciel;
  };
  const Cas cas[] = {
      {juge("  http://127.0.0.1:11434/v1/ \n"), "http://127.0.0.1:11434/v1/", "ollama"},
      {juge("http://poste-7.lan:12345/v1", "LM Studio"), "http://poste-7.lan:12345/v1", "lmstudio"},
      {juge("http://poste-7.lan:8080/v1", ""), "http://poste-7.lan:8080/v1", "autre"},
      {juge("http://127.0.0.1:1234/v1", " ollama "), "http://127.0.0.1:1234/v1", "ollama"},
      {juge("http://127.0.0.1:11434/v1", "Ollama"), "http://127.0.0.1:11434/v1", "ollama"},
      {juge("http://", "autre"), "http://", "autre"},
  };
  for (const auto& c : cas) {
    auto r = normaliser(c.entree);
    ASSERT_TRUE(r.has_value()) << c.entree.endpoint << " : " << r.error();
    EXPECT_EQ(r->endpoint, c.endpoint);
    EXPECT_EQ(r->logiciel, c.logiciel) << c.entree.endpoint;
  }

  JugeLocal j = juge("http://127.0.0.1:1234/v1", "lmstudio");
  j.modele = "  mistral-7b ";
  // 1 is the smallest max_jetons accepted and 16 the largest paralleles; the values just outside,
  // 0 and 17, are refused in PremierDefautSeulement.
  j.max_jetons = 1;
  j.effort = "  high ";
  j.paralleles = 16;
  // Names are trimmed, blank ones dropped, exact duplicates merged, and the rest sorted by byte. "
  // qwen " and "qwen" become one entry, while "Mistral" and "mistral" both stay, the capital
  // first.
  j.modeles_decouverts = {" qwen ", "", "Mistral", "  ", "qwen", "mistral"};
  const JugeLocal avant = j;
  auto r = normaliser(j);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(j, avant) << "l'enregistrement donné reste tel quel";
  EXPECT_EQ(r->modele, "mistral-7b");
  EXPECT_EQ(r->max_jetons, 1u);
  EXPECT_EQ(r->effort, "high");
  EXPECT_EQ(r->paralleles, 16u);
  EXPECT_EQ(r->modeles_decouverts, (std::vector<std::string>{"Mistral", "mistral", "qwen"}));

  // A blank effort means no effort was chosen: it becomes nullopt and is not refused as an unknown
  // word.
  j.effort = " \t";
  EXPECT_EQ(normaliser(j)->effort, std::nullopt);
}

TEST(Normaliser, PremierDefautSeulement) {
  // Starts from a record that normaliser accepts and spoils it through the callback, so the
  // message can only come from the change made.
  const auto avec = [](auto changer) {
    JugeLocal j = juge("http://127.0.0.1:1234/v1");
    changer(j);
    return j;
  };
  const std::pair<JugeLocal, std::string> cas[] = {
      {avec([](JugeLocal& j) { j.endpoint = "   "; }), "indiquez où se trouve votre assistant."},
      {avec([](JugeLocal& j) { j.endpoint = " "; j.paralleles = 40; }), "indiquez où se trouve votre assistant."},
      {avec([](JugeLocal& j) { j.endpoint = "https://127.0.0.1:1234/v1"; }), kMessageHttp},
      {avec([](JugeLocal& j) { j.endpoint = "HTTP://127.0.0.1:1234/v1"; }), kMessageHttp},
      {avec([](JugeLocal& j) { j.max_jetons = 0; }),
       "le volume de réponse doit être vide, ou un nombre plus grand que zéro."},
      {avec([](JugeLocal& j) { j.effort = "Medium"; }), "l'effort de l'assistant est : bas, moyen ou élevé."},
      {avec([](JugeLocal& j) { j.effort = "moyen"; }), "l'effort de l'assistant est : bas, moyen ou élevé."},
      {avec([](JugeLocal& j) { j.paralleles = 0; }), kMessageParalleles},
      {avec([](JugeLocal& j) { j.paralleles = 17; }), kMessageParalleles},
  };
  for (const auto& [entree, message] : cas) {
    auto r = normaliser(entree);
    ASSERT_FALSE(r.has_value()) << entree.endpoint;
    EXPECT_EQ(r.error(), message);
  }
}

// Gives each test its own folder and a host object pointing at it. The folder does not exist when
// the test begins, so a test that needs a file calls ecrire or creates the folder itself.
class ReglagesFichier : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep tests apart when several run at once on the
    // same machine.
    dossier = fs::temp_directory_path() / ("reglages-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A run that was killed may have left a folder under the same name; removing a missing path is
    // not an error.
    fs::remove_all(dossier);
    hote = HoteDossierFixe(dossier);
  }
  void TearDown() override { fs::remove_all(dossier); }

  void ecrire(const std::string& contenu) {
    fs::create_directories(dossier);
    // Binary mode keeps the bytes exactly as given, which the invalid UTF-8 case and the
    // comparisons with contenu rely on.
    std::ofstream(dossier / "juge-local.json", std::ios::binary) << contenu;
  }
  std::string contenu() const {
    std::ifstream f(dossier / "juge-local.json", std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  fs::path dossier;
  // Built on an empty path because the real folder is only known in SetUp, which replaces it.
  HoteDossierFixe hote{fs::path()};
};

TEST_F(ReglagesFichier, SansFichierLesValeursParDefaut) {
  // Points at a subfolder that does not exist yet, to show that lire creates the folder but writes
  // no file into it: the defaults are returned from memory.
  hote = HoteDossierFixe(dossier / "donnees");
  auto r = lire(hote);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(r->endpoint, "http://127.0.0.1:1234/v1");
  EXPECT_EQ(r->modele, "");
  EXPECT_EQ(r->logiciel, "lmstudio");
  EXPECT_EQ(*r, JugeLocal{});
  EXPECT_TRUE(fs::is_directory(dossier / "donnees"));
  EXPECT_FALSE(fs::exists(dossier / "donnees" / "juge-local.json"));
  EXPECT_EQ(*chemin_juge(hote), dossier / "donnees" / "juge-local.json");
}

TEST_F(ReglagesFichier, Lecture) {
  struct Cas {
    std::string fichier;
    std::string attendu;  // l'endpoint lu, ou le début du message d'erreur
    bool reussit;
  };
  // An object may carry unknown keys, and an array is read by position, with missing trailing
  // fields left at their defaults but an eighth element refused. 4294967296 is 2^32, one more than
  // a 32-bit unsigned field can hold. In the missing field case the closing brace is the 31st
  // character, hence "column 31". The byte 0xff is not valid UTF-8, so that file fails as a
  // reading error rather than as malformed JSON.
  const Cas cas[] = {
      {R"({"endpoint":" http://127.0.0.1:11434 ","modele":"m","inconnue":[1,2]})", "http://127.0.0.1:11434", true},
      {R"(["http://h:8080/v1","m"])", "http://h:8080/v1", true},
      {R"(["http://h:8080/v1","m","autre",null,null,null,[],"de trop"])", "réglage de l'assistant illisible : ", false},
      {R"({"endpoint":"http://h:8080/v1"})",
       "réglage de l'assistant illisible : missing field `modele` at line 1 column 31", false},
      {R"({"endpoint":"http://h/v1","modele":"m"} {})", "réglage de l'assistant illisible : ", false},
      {R"({"endpoint":"http://h/v1","modele":"m","modele":"n"})",
       "réglage de l'assistant illisible : duplicate field `modele`", false},
      {R"({"endpoint":"http://h/v1","modele":"m","max_jetons":4294967296})", "réglage de l'assistant illisible : ",
       false},
      {R"({"endpoint":"http://h/v1","modele":"m","logiciel":null})", "réglage de l'assistant illisible : ", false},
      {R"({"endpoint":"http://h/v1","modele":"m","paralleles":40})", kMessageParalleles, false},
      {"{\"endpoint\":\"http://h/v1\",\"modele\":\"\xff\"}", "lecture du réglage de l'assistant : ", false},
  };
  for (const auto& c : cas) {
    ecrire(c.fichier);
    auto r = lire(hote);
    if (c.reussit) {
      ASSERT_TRUE(r.has_value()) << c.fichier << " : " << r.error();
      EXPECT_EQ(r->endpoint, c.attendu);
    } else {
      ASSERT_FALSE(r.has_value()) << c.fichier;
      EXPECT_TRUE(r.error().starts_with(c.attendu)) << c.fichier << " : " << r.error();
    }
    // Holds for successes too: the first case returns a trimmed endpoint, yet the file keeps its
    // blanks.
    EXPECT_EQ(contenu(), c.fichier) << "rien n'est réparé sur le disque";
  }
  // Le fichier est un dossier : illisible, pas remplacé par les valeurs par défaut.
  fs::remove(dossier / "juge-local.json");
  // The regular file left by the loop had to be removed first, since a directory cannot be created
  // over it.
  fs::create_directories(dossier / "juge-local.json");
  auto r = lire(hote);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("lecture du réglage de l'assistant : ")) << r.error();
}

TEST_F(ReglagesFichier, EcritureIndenteeRelueALIdentique) {
  JugeLocal j;
  j.modele = "mistral-7b";
  // Unset options are written as null rather than left out, an empty list stays on one line, and
  // the text has no final newline.
  EXPECT_EQ(ecrire_indente(j),
            "{\n  \"endpoint\": \"http://127.0.0.1:1234/v1\",\n  \"modele\": \"mistral-7b\",\n"
            "  \"logiciel\": \"lmstudio\",\n  \"max_jetons\": null,\n  \"effort\": null,\n  \"paralleles\": null,\n"
            "  \"modeles_decouverts\": []\n}");

  // The unknown key "ancienne" is tolerated on reading and is gone from the text expected after
  // saving.
  ecrire(R"({"endpoint":"http://127.0.0.1:11434/v1","modele":"qwen","logiciel":"ollama","ancienne":true})");
  j = *lire(hote);
  j.max_jetons = 2048;
  j.effort = "low";
  j.paralleles = 4;
  j.modeles_decouverts = {"qwen", "Zoé-7b"};
  // Sorts the list before saving: "Zoé-7b" goes ahead of "qwen" because a capital Z has a lower
  // byte value than q. The expected file text below depends on that order.
  j = *normaliser(j);
  ASSERT_TRUE(enregistrer(hote, j).has_value());
  EXPECT_EQ(contenu(),
            "{\n  \"endpoint\": \"http://127.0.0.1:11434/v1\",\n  \"modele\": \"qwen\",\n  \"logiciel\": \"ollama\",\n"
            "  \"max_jetons\": 2048,\n  \"effort\": \"low\",\n  \"paralleles\": 4,\n  \"modeles_decouverts\": [\n"
            "    \"Zoé-7b\",\n    \"qwen\"\n  ]\n}");
  EXPECT_EQ(*lire(hote), j);
  // Aucun fichier temporaire ne reste à côté.
  std::size_t fichiers = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dossier)) ++fichiers;
  EXPECT_EQ(fichiers, 1u);
}

TEST_F(ReglagesFichier, EcritureImpossibleLaisseLaPlace) {
  // Un dossier à la place du fichier : le renommage échoue, même pour root.
  fs::create_directories(dossier / "juge-local.json" / "garde");
  auto r = enregistrer(hote, JugeLocal{});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().starts_with("impossible d'enregistrer l'assistant : ")) << r.error();
  EXPECT_TRUE(fs::is_directory(dossier / "juge-local.json" / "garde"));
  std::size_t entrees = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dossier)) ++entrees;
  // The one entry counted is the obstacle itself; a leftover temporary file would make it two.
  EXPECT_EQ(entrees, 1u) << "le temporaire est retiré";
}

TEST_F(ReglagesFichier, UnLienPlanteNEstJamaisSuivi) {
  fs::create_directories(dossier);
  // Lies beside the test folder, not inside it, so TearDown does not delete it and the test
  // removes it at the end.
  const fs::path victime = dossier.string() + "-victime";
  { std::ofstream(victime) << "à garder"; }
  fs::create_symlink(victime, dossier / "juge-local.json");
  JugeLocal j;
  j.modele = "qwen";
  ASSERT_TRUE(enregistrer(hote, *normaliser(j)).has_value());
  std::ifstream f(victime);
  std::stringstream s;
  s << f.rdbuf();
  EXPECT_EQ(s.str(), "à garder");
  // Saving must replace the link itself with a regular file. Writing through the link would have
  // changed the target, which the previous check rules out.
  EXPECT_FALSE(fs::is_symlink(dossier / "juge-local.json"));
  EXPECT_EQ(lire(hote)->modele, "qwen");
  fs::remove(victime);
}

// --- vérification d'une adresse ---

client_local::Milieu rapide() { return essais::milieu_d_essai(); }

// Each test gets a new server, so programmed replies and recorded requests do not carry over from
// one test to the next.
class Sonde : public ::testing::Test {
 protected:
  // Runs once, before the first server of the suite is started.
  static void SetUpTestSuite() { client_local::preparer_http(); }
  void SetUp() override {
    serveur = ServeurModele::demarrer();
    ASSERT_NE(serveur, nullptr);
  }
  std::unique_ptr<ServeurModele> serveur;
};

TEST_F(Sonde, Verdicts) {
  essais::PortFerme ferme;
  struct Cas {
    std::string endpoint;
    std::optional<Reponse> reponse;
    VueSonde attendu;
  };
  const std::string ici = serveur->endpoint();
  // nullopt marks addresses for which no server reply is programmed. Reachable and usable are
  // separate verdicts: an unreadable body or an empty list still gives joignable true, while a 404
  // or 502 gives false. In the "mistral" case four entries yield one model, because the duplicate,
  // the entry without id and the blank id are dropped.
  const Cas cas[] = {
      {"   ", std::nullopt, {false, {}, "indiquez où se trouve votre assistant."}},
      {"https://127.0.0.1:1234/v1", std::nullopt, {false, {}, "L'adresse doit commencer par http:// (pas https)."}},
      {ferme.endpoint(), std::nullopt,
       {false, {}, "L'assistant ne répond pas. Est-il allumé ? L'adresse est-elle la bonne ?"}},
      {ici, Reponse{.statut = 404, .corps = "Not here"},
       {false, {}, "L'assistant n'a pas répondu : le modèle local a répondu : HTTP/1.1 404 Not Found — Not here"}},
      // Un corps qui parle de connexion ne fait pas croire à un serveur éteint.
      {ici, Reponse{.statut = 502, .corps = "Connection refused by upstream"},
       {false, {}, "L'assistant n'a pas répondu : le modèle local a répondu : HTTP/1.1 502 Statut — Connection "
                   "refused by upstream"}},
      {ici, Reponse{.corps = R"({"data":[{"id":"mistral"},{"id":"mistral"},{"nom":"x"},{"id":"  "}]})"},
       {true, {"mistral"}, "Connexion réussie — 1 modèle disponible"}},
      {ici, Reponse::modeles({}), {true, {}, "L'assistant est joignable, mais aucun modèle n'est chargé."}},
      {ici, Reponse{.corps = R"({"models":[{"name":"qwen"}]})"},
       {true, {}, "l'assistant est joignable, mais n'a pas renvoyé de liste de noms."}},
      {ici, Reponse{.corps = "<html>Bienvenue</html>"},
       {true, {}, "l'assistant a répondu, mais la liste des noms est illisible."}},
      {ici + "/", Reponse::modeles({"qwen2.5-7b", "Mistral-7B", " gemma "}),
       {true, {"Mistral-7B", "gemma", "qwen2.5-7b"}, "Connexion réussie — 3 modèles disponibles"}},
  };
  for (const auto& c : cas) {
    // The reply stays in force until it is replaced, so each case that reaches the server sets its
    // own.
    if (c.reponse) serveur->par_defaut(*c.reponse);
    EXPECT_EQ(sonder(c.endpoint, rapide()), c.attendu) << c.endpoint;
  }
  // The last case adds a slash to the endpoint, yet the path requested is /v1/models with no
  // doubled slash.
  EXPECT_EQ(serveur->requetes().back(), "GET /v1/models HTTP/1.1\r\nHost: 127.0.0.1:" +
                                            std::to_string(serveur->port()) + "\r\nConnection: close\r\n\r\n");
}

TEST_F(Sonde, SilenceDuServeur) {
  // The server holds its reply back, so sonder can only return through its own read timeout;
  // liberer is called after the verdict is in.
  serveur->par_defaut(Reponse{.corps = "{}", .suspendre = true});
  const auto vue = sonder(serveur->endpoint(), rapide());
  serveur->liberer();
  EXPECT_FALSE(vue.joignable);
  EXPECT_EQ(vue.message, "L'assistant n'a pas répondu : lecture : délai dépassé, rien reçu pendant 0,4 s");
}

TEST_F(Sonde, AutodetectionParLaFormeDeLaReponse) {
  essais::PortFerme ferme;
  serveur->par_defaut(Reponse::modeles({"llama3"}));
  // The two flags follow the order of the two addresses, so swapping the addresses swaps the
  // flags.
  EXPECT_EQ(autodetecter({ferme.endpoint(), serveur->endpoint()}, rapide()), (vues::VueAutodetect{false, true}));
  EXPECT_EQ(autodetecter({serveur->endpoint(), ferme.endpoint()}, rapide()), (vues::VueAutodetect{true, false}));

  // Un autre service qui répond 200 sur le port n'est pas un assistant.
  auto autre = ServeurModele::demarrer();
  ASSERT_NE(autre, nullptr);
  // Valid JSON, but without a list of models. autodetecter rejects it, whereas sonder, given the
  // same address, still reports it as reachable.
  autre->par_defaut(Reponse{.corps = R"({"statut":"ok"})"});
  EXPECT_EQ(autodetecter({autre->endpoint(), serveur->endpoint()}, rapide()), (vues::VueAutodetect{false, true}));
  EXPECT_TRUE(sonder(autre->endpoint(), rapide()).joignable);
}

}  // namespace
}  // namespace application::reglages

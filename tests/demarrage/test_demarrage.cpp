// Le démarrage du vrai programme sous Xvfb, chaque fois sur un dossier de
// données neuf : ce que le dépôt devient, les dialogues, la sortie sans
// écran, le second programme refusé ; puis, fenêtre ouverte, ce qu'un lot
// qui tient la session laisse passer. Les essais vérifient des ordres,
// jamais des durées.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bureau.hpp"
#include "depot.hpp"

// Drives the real executable from outside and checks what it leaves on disk, shows and returns.
// Two launchers do this: essai::Programme where the test works with the page from the start, and a
// raw spawn helper for launches whose page may not open. Control goes over a Unix socket, one line
// of JSON out and one line back, and page scripts travel through the same kind of request. The
// fixture shares one desktop across the suite and gives each test its own data path, so anything a
// test wants on disk at startup has to be written before it launches the program. Waits on the
// program poll for a state, and results are compared afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using essai::Json;
using namespace std::chrono_literals;

constexpr char kApp[] = "com.ovk.calvendre-pseudo";
constexpr char kDejaOuvert[] =
    "Calvendre Viruzi est déjà ouvert sur cet ordinateur. Fermez l'autre fenêtre, puis relancez-le.";

// A file that cannot be opened reads as an empty string, with no error. A comparison with expected
// bytes therefore also fails when the file is missing, but an empty result does not tell an absent
// file from an empty one.
std::string lire(const fs::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Ce que contient un dossier, hors stockage de la page : nom → octets.
std::map<std::string, std::string> releve(const fs::path& dossier) {
  // The map stays empty for a missing folder as well as for an empty one. Being sorted by relative
  // path, two snapshots can be compared directly whatever order the directory iteration gave.
  std::map<std::string, std::string> vu;
  if (!fs::exists(dossier)) return vu;
  for (auto it = fs::recursive_directory_iterator(dossier); it != fs::recursive_directory_iterator(); ++it) {
    const auto relatif = fs::relative(it->path(), dossier).string();
    if (relatif == "web") {
      // Without this call the iterator would still descend into the folder after the continue. The
      // comparison is on the whole relative path, so a folder named web deeper down would be kept.
      it.disable_recursion_pending();
      continue;
    }
    // Folders get a marker instead of bytes, so an empty folder that appears or disappears also
    // makes two snapshots differ.
    vu[relatif] = it->is_regular_file() ? lire(it->path()) : std::string("<dossier>");
  }
  return vu;
}

// Le programme lancé sans attendre sa page : pour ceux qui ne l'ouvrent
// jamais (pas d'écran, second programme).
class Brut {
 public:
  // The racine folder holds what belongs to this one process (home, cache, config, runtime folder,
  // socket, log), while donnees is passed separately. Two programs can thus compete for the same
  // data folder without sharing anything else set here.
  Brut(const essai::Bureau* bureau, const fs::path& racine, const fs::path& donnees, const std::string& nom,
       std::vector<std::string> en_plus = {})
      : prise_chemin_(racine / (nom + ".sock")), journal_(racine / (nom + ".txt")) {
    // Creating these subfolders also creates racine itself, which must exist before the child
    // opens its log there.
    for (const char* d : {"home", "cache", "config", "run"}) fs::create_directories(racine / d);
    // The XDG specification requires the runtime folder to be accessible to its owner alone.
    fs::permissions(racine / "run", fs::perms::owner_all);
    // The environment is built from nothing rather than copied from the test process, so a display
    // or session bus of the machine running the tests does not leak into the child.
    std::vector<std::string> env{
        "HOME=" + (racine / "home").string(),
        "XDG_DATA_HOME=" + donnees.string(),
        "XDG_CACHE_HOME=" + (racine / "cache").string(),
        "XDG_CONFIG_HOME=" + (racine / "config").string(),
        "XDG_RUNTIME_DIR=" + (racine / "run").string(),
        "COQUE_CONTROLE=" + prise_chemin_.string(),
        "NO_AT_BRIDGE=1",
        "LANG=C.UTF-8",
    };
    // With a null desktop neither variable is set, and that is what makes the launch without a
    // screen.
    if (bureau != nullptr) {
      env.push_back("DISPLAY=" + bureau->ecran());
      env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bureau->bus());
    }
    if (const char* chemin = std::getenv("PATH")) env.push_back(std::string("PATH=") + chemin);
    // Extras are appended, not merged: one that repeats a name above would leave two entries for
    // that name instead of replacing the first.
    env.insert(env.end(), en_plus.begin(), en_plus.end());
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty, so the child cannot read from the terminal of the test run.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, journal_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order they were added. Descriptor 1 must already point to the log
    // when it is duplicated onto 2, otherwise errors would go to the test's own output and
    // journal() would miss them.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> argv{const_cast<char*>(COQUE_ESSAI), nullptr}, envp;
    // The array holds pointers into the strings of env, so env must not grow or change between
    // here and the spawn.
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // On failure the content of pid_ is unspecified, so it is put back to -1, the value for which
    // the destructor sends no signal.
    if (posix_spawn(&pid_, COQUE_ESSAI, &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // Cleans up when a test stops early on a failed assertion: the child is killed, then reaped so
  // that it does not stay as a zombie. After attendre() there is no process left to handle and
  // just the socket is closed.
  ~Brut() {
    if (prise_ >= 0) ::close(prise_);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  // Le code de sortie, une fois le processus fini.
  int attendre() {
    int statut = 0;
    ::waitpid(pid_, &statut, 0);
    // Once reaped, the process number may be given to another process. Forgetting it keeps the
    // destructor from killing a stranger.
    pid_ = -1;
    // A death by signal is reported the way shells do, as 128 plus the signal number: SIGKILL,
    // number 9, gives 137. It cannot be mistaken for the 0 or 101 that the tests expect.
    return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
  }

  // Une requête de contrôle ; la prise s'ouvre à la première.
  Json requete(const Json& r) {
    if (prise_ < 0) connecter();
    // Compact JSON escapes line breaks inside strings, so the added newline marks the end of the
    // request without ambiguity.
    const std::string ligne = r.dump() + "\n";
    // If the program has already exited, MSG_NOSIGNAL turns the broken pipe into an error return,
    // where SIGPIPE would kill the whole test run. The caller then gets a null Json, which the
    // polling loops treat as not ready yet.
    if (::send(prise_, ligne.data(), ligne.size(), MSG_NOSIGNAL) < 0) return Json();
    std::string lu;
    // A stream socket may deliver the reply in pieces, or a reply longer than the 4096-byte
    // buffer, so reading goes on until a newline has arrived.
    while (lu.find('\n') == std::string::npos) {
      char tampon[4096];
      const ssize_t n = ::read(prise_, tampon, sizeof tampon);
      // End of stream and read errors both come back as a null Json, for example when the program
      // exits before replying.
      if (n <= 0) return Json();
      lu.append(tampon, static_cast<std::size_t>(n));
    }
    // Bytes after the first newline are dropped, so the exchange relies on one reply line per
    // request, with no second request sent before the first is answered.
    return Json::parse(lu.substr(0, lu.find('\n')));
  }

  std::string journal() const { return lire(journal_); }

 private:
  void connecter() {
    sockaddr_un adresse{};
    adresse.sun_family = AF_UNIX;
    // The structure was zeroed and one byte is held back, so the path stays null-terminated. A
    // path longer than sun_path would be cut, which is a reason to keep racine and nom short.
    std::strncpy(adresse.sun_path, prise_chemin_.c_str(), sizeof adresse.sun_path - 1);
    // The socket appears some time after the spawn, so connecting is retried: 3000 tries 10 ms
    // apart, at least 30 seconds before giving up.
    for (int i = 0; i < 3000; ++i) {
      // A new socket is made for each try, because POSIX leaves the state of a socket unspecified
      // after a failed connect.
      prise_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (::connect(prise_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) return;
      ::close(prise_);
      // If the last try fails too, the descriptor stays at -1: send() in requete() then fails and
      // the caller gets a null Json. The next request starts connecting again.
      prise_ = -1;
      std::this_thread::sleep_for(10ms);
    }
  }

  fs::path prise_chemin_;
  fs::path journal_;
  // Holds -1 when there is no child to signal or reap: before the spawn, after a failed spawn and
  // once attendre() has collected the exit status.
  pid_t pid_ = -1;
  int prise_ = -1;
};

// Attend que les dialogues de message ouverts ne soient plus vides.
template <typename Requete>
Json attendre_dialogue(Requete&& requete) {
  // The request function is a parameter so that both launchers can be polled with the same loop.
  // When the tries run out an empty array is returned, and the callers' assertion on the size
  // stops the test before dialogues[0] is read.
  for (int i = 0; i < 3000; ++i) {
    const Json r = requete(Json{{"op", "messages"}});
    if (r.contains("ok") && !r["ok"].empty()) return r["ok"];
    std::this_thread::sleep_for(10ms);
  }
  return Json::array();
}

// Keeps the desktop for the whole suite and the paths for a single test. A program started by a
// test must have ended before TearDownTestSuite, since it uses the display of the shared desktop.
class Demarrage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { bureau_ = new essai::Bureau(); }
  static void TearDownTestSuite() {
    delete bureau_;
    bureau_ = nullptr;
  }

  void SetUp() override {
    // The counter is static because GoogleTest builds a new fixture object for each test. The
    // first test gets donnees-1, the next donnees-2, so no state passes from one to the other.
    static int rang = 0;
    donnees_ = bureau_->dossier() / ("donnees-" + std::to_string(++rang));
    // Both paths are just computed here and nothing is created. The test without a screen depends
    // on this, since it checks that donnees_ does not exist afterwards.
    app_ = donnees_ / kApp;
  }

  static Json invoquer(essai::Programme& p, const std::string& nom, const Json& arguments = Json::object()) {
    // Dumping the name and the arguments as JSON gives valid JavaScript literals, quotes and
    // accents included. The catch turns a rejected command into an object with the key erreur, so
    // that tests can compare refusals just as they compare successes.
    return p.executer("try { return { ok: await window.__COQUE__.invoke(" + Json(nom).dump() + ", " +
                      arguments.dump() + ") }; } catch (e) { return { erreur: e }; }");
  }

  static essai::Bureau* bureau_;
  fs::path donnees_;
  fs::path app_;
};

essai::Bureau* Demarrage::bureau_ = nullptr;

TEST_F(Demarrage, UnDossierNeufRecoitLeDepotEtRienNEstEcrit) {
  essai::Programme p(*bureau_, donnees_);
  // Waiting for this answer first matters: it shows that startup got as far as serving commands,
  // so the folder is not inspected too early.
  EXPECT_EQ(invoquer(p, "zozuda_essai_documents"), (Json{{"ok", Json::array()}}));
  EXPECT_TRUE(fs::is_directory(app_ / "depot"));
  EXPECT_TRUE(fs::is_empty(app_ / "depot")) << "un dépôt vide ne s'écrit pas";
  // Directory iteration has no defined order, hence a set.
  std::set<std::string> noms;
  for (const auto& e : fs::directory_iterator(app_)) noms.insert(e.path().filename().string());
  // Le stockage de la page et le verrou du dossier, rien d'autre.
  EXPECT_EQ(noms, (std::set<std::string>{"depot", "verrou", "web"}));
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, UnTemporaireSeulEstMisEnPlaceEtLu) {
  // Un dépôt d'un document, fait par le vrai dépôt, laissé en « etat.json.tmp ».
  const fs::path modele = bureau_->dossier() / "modele-depot";
  {
    // The inner block closes the repository before its file is read below, so no open handle is
    // left on it.
    auto ouvert = application::depot::ouvrir(modele);
    ASSERT_TRUE(ouvert) << ouvert.error();
    ASSERT_TRUE(ouvert->depot->ingerer_document(
        "/dossier/bail.txt", std::nullopt,
        pseudonymisation::modele::ExtraitSegmente{"Madame Élise Martin loue l'appartement.", "e1", {}}));
  }
  std::string contenu = lire(modele / "etat.json");
  // Guards the premise of the test: if the document were still in a non-empty journal and not in
  // etat.json, copying etat.json alone would prove nothing.
  ASSERT_FALSE(fs::exists(modele / "etat.journal") && fs::file_size(modele / "etat.journal") > 0 &&
               contenu.find("D001") == std::string::npos)
      << "le document doit être dans etat.json";
  fs::create_directories(app_ / "depot");
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program starts. No etat.json is written beside it, so the temporary is the one
  // source of the document.
  std::ofstream(app_ / "depot" / "etat.json.tmp", std::ios::binary) << contenu;

  essai::Programme p(*bureau_, donnees_);
  EXPECT_EQ(invoquer(p, "zozuda_essai_documents"), (Json{{"ok", Json::array({"D001"})}}));
  EXPECT_FALSE(fs::exists(app_ / "depot" / "etat.json.tmp"));
  // The bytes must be identical, so the temporary has to become etat.json with its content
  // unchanged, and not be rewritten in another form.
  EXPECT_EQ(lire(app_ / "depot" / "etat.json"), contenu);
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, UnDepotIllisibleEstMisDeCoteEtLeDialogueLeDit) {
  fs::create_directories(app_ / "depot");
  std::ofstream(app_ / "depot" / "etat.json") << "{ pas un dépôt";
  essai::Programme p(*bureau_, donnees_);
  const Json dialogues = attendre_dialogue([&](const Json& r) { return p.requete(r); });
  ASSERT_EQ(dialogues.size(), 1u);
  EXPECT_TRUE(dialogues[0]["texte"].get<std::string>().starts_with("Le dépôt de l'app était illisible"))
      << dialogues[0].dump();
  EXPECT_EQ(dialogues[0]["boutons"], Json::array({"OK"}));
  EXPECT_TRUE(dialogues[0]["modal"].get<bool>());
  EXPECT_FALSE(fs::exists(app_ / "depot" / "etat.json"));
  // The end of the file name varies, so the copy is found by its prefix and counted. Its bytes
  // must still be the unreadable ones, which shows that the user's data was kept.
  int mis_de_cote = 0;
  for (const auto& e : fs::directory_iterator(app_ / "depot")) {
    if (e.path().filename().string().starts_with("etat.json.illisible-")) {
      ++mis_de_cote;
      EXPECT_EQ(lire(e.path()), "{ pas un dépôt");
    }
  }
  EXPECT_EQ(mis_de_cote, 1);
  // Le démarrage a continué : la page répond, le dépôt est vide.
  EXPECT_EQ(invoquer(p, "zozuda_essai_documents"), (Json{{"ok", Json::array()}}));
  EXPECT_EQ(p.requete({{"op", "repondre"}, {"bouton", "OK"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(p.requete({{"op", "messages"}}), (Json{{"ok", Json::array()}}));
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, SansEcranLeProgrammeSortEn101SansRienToucher) {
  // The null desktop leaves DISPLAY out of the environment. The helper creates folders under
  // sans-ecran but not donnees_, so the last check below really observes the program.
  Brut sans_ecran(nullptr, bureau_->dossier() / "sans-ecran", donnees_, "sans-ecran");
  EXPECT_EQ(sans_ecran.attendre(), 101);
  EXPECT_NE(sans_ecran.journal().find("Calvendre Viruzi n'a pas pu démarrer"), std::string::npos)
      << sans_ecran.journal();
  EXPECT_FALSE(fs::exists(donnees_)) << "aucune fenêtre, aucun dossier";
}

TEST_F(Demarrage, UnSecondProgrammeSortEn101EtLePremierNeChangePas) {
  essai::Programme premier(*bureau_, donnees_);
  EXPECT_EQ(invoquer(premier, "zozuda_essai_documents"), (Json{{"ok", Json::array()}}));
  // The snapshot is taken after the first program has answered a command, so that writes made
  // during its startup are not mistaken for changes caused by the second.
  const auto avant = releve(app_);

  Brut second(bureau_, bureau_->dossier() / "second", donnees_, "second");
  const Json dialogues = attendre_dialogue([&](const Json& r) { return second.requete(r); });
  ASSERT_EQ(dialogues.size(), 1u) << second.journal();
  EXPECT_EQ(dialogues[0]["texte"], kDejaOuvert);
  EXPECT_EQ(dialogues[0]["boutons"], Json::array({"OK"}));
  // Le second attend que l'utilisateur ait lu.
  EXPECT_EQ(second.requete({{"op", "repondre"}, {"bouton", "OK"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(second.attendre(), 101);
  EXPECT_NE(second.journal().find(kDejaOuvert), std::string::npos) << second.journal();

  // Names and bytes are compared, not dates: a file added, removed or altered by the second
  // program would show, apart from the page's storage.
  EXPECT_EQ(releve(app_), avant);
  EXPECT_EQ(invoquer(premier, "zozuda_essai_documents"), (Json{{"ok", Json::array()}}));
  EXPECT_EQ(premier.fermer(), 0);

  // Le premier fermé, le verrou est libre.
  essai::Programme troisieme(*bureau_, donnees_);
  EXPECT_EQ(invoquer(troisieme, "zozuda_essai_documents"), (Json{{"ok", Json::array()}}));
  EXPECT_EQ(troisieme.fermer(), 0);
}

TEST_F(Demarrage, ApresUnRedemarrageLeNouveauProgrammeAttendLeVerrou) {
  // Held by pointer so that the old program can be destroyed in the middle of the test, while the
  // new one goes on.
  auto ancien = std::make_unique<essai::Programme>(*bureau_, donnees_);
  // Le nouveau programme part pendant que l'ancien tient encore le dossier.
  Brut nouveau(bureau_, bureau_->dossier() / "redemarre", donnees_, "redemarre", {"CALVENDRE_REDEMARRAGE=1"});
  EXPECT_EQ(ancien->fermer(), 0);
  ancien.reset();
  // Il a pris le verrou et chargé sa page, sans dialogue.
  Json pret;
  // The control socket may answer before the page is ready, so the loop asks until window.essai
  // exists. A missing or failed answer does not equal true and leads to another try.
  for (int i = 0; i < 3000 && pret != Json(true); ++i) {
    pret = nouveau.requete({{"op", "executer"}, {"code", "return window.essai !== undefined;"}})["ok"];
    if (pret != Json(true)) std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(pret, Json(true)) << nouveau.journal();
  EXPECT_EQ(nouveau.requete({{"op", "messages"}}), (Json{{"ok", Json::array()}}));
  EXPECT_EQ(nouveau.requete({{"op", "executer"},
                             {"code", "return await window.__COQUE__.invoke('zozuda_essai_documents', {});"}}),
            (Json{{"ok", Json::array()}}));
  nouveau.requete({{"op", "fermer"}});
  EXPECT_EQ(nouveau.attendre(), 0);
}

TEST_F(Demarrage, PendantUnLotLaBoucleTourneEtInterromprePasse) {
  essai::Programme p(*bureau_, donnees_);
  const fs::path source = bureau_->dossier() / "lot" / "note.txt";
  fs::create_directories(source.parent_path());
  std::ofstream(source) << "Une note de Jeanne Leroy.\n";
  // The batch is started without being awaited, and the loop on zozuda_essai_tient waits until it
  // holds the session. The state request then stays pending while the other commands answer. The
  // heartbeat loop needs a count above b + 2: from 10 it ends at 13 at the earliest, so the main
  // loop must have kept ticking. The batch and the state are awaited after the interruption, so
  // both entries are in the list when it is returned.
  const Json ordre = p.executer(R"JS(
    const inv = window.__COQUE__.invoke;
    const ordre = [];
    const lot = inv("zozuda_essai_lot", { chemin: )JS" + Json(source.string()).dump() + R"JS( })
      .then((v) => ordre.push("lot:" + v.message), (e) => ordre.push("lot en échec:" + e));
    while (!(await inv("zozuda_essai_tient"))) await new Promise((r) => setTimeout(r, 5));
    const etat = inv("zozuda_etat").then(() => ordre.push("état"), () => ordre.push("état"));
    await inv("zozuda_juge").catch(() => {});
    ordre.push("juge");
    await inv("zozuda_limites");
    ordre.push("limites");
    const b = await inv("zozuda_essai_battements");
    while ((await inv("zozuda_essai_battements")) <= b + 2) await new Promise((r) => setTimeout(r, 5));
    ordre.push("minuteur");
    await inv("zozuda_interrompre");
    ordre.push("interrompre");
    await lot;
    await etat;
    return ordre;
  )JS");
  // L'état n'a pu répondre qu'une fois la session rendue par le lot ; les
  // deux dernières réponses se suivent sans ordre fixe.
  ASSERT_EQ(ordre.size(), 6u) << ordre.dump();
  // These four were awaited one after another while the session was held, so their order is fixed.
  // If one of them needed the session, it would answer after the batch and the order would change.
  EXPECT_EQ(Json(std::vector<Json>(ordre.begin(), ordre.begin() + 4)),
            Json::array({"juge", "limites", "minuteur", "interrompre"}));
  EXPECT_EQ((std::set<std::string>{ordre[4].get<std::string>(), ordre[5].get<std::string>()}),
            (std::set<std::string>{"lot:traitement arrêté.", "état"}));
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, RevelerRepondQuandLOuvreurAFini) {
  // Un faux ouvreur de dossiers : il note son argument et attend d'être relâché.
  const fs::path faux = bureau_->dossier() / "faux-bin";
  fs::create_directories(faux);
  const fs::path note = bureau_->dossier() / "ouvreur.txt";
  const fs::path relache = bureau_->dossier() / "ouvreur.libre";
  {
    // The script writes its arguments to a temporary file and then renames it, so the note appears
    // complete as soon as it exists. With one line per argument, a path split at a space would
    // show as two lines.
    std::ofstream script(faux / "xdg-open");
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << note.string() << ".tmp' && mv '" << note.string() << ".tmp' '"
           << note.string() << "'\nwhile [ ! -e '" << relache.string() << "' ]; do sleep 0.01; done\n";
  }
  fs::permissions(faux / "xdg-open", fs::perms::owner_all);
  // Copied into a string because the setenv() below may invalidate the pointer returned by
  // getenv().
  const std::string ancien = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The fake opener comes first in PATH for the launch alone. The old value is restored straight
  // after, so that later tools and tests do not find it.
  setenv("PATH", (faux.string() + ":" + ancien).c_str(), 1);
  essai::Programme p(*bureau_, donnees_);
  setenv("PATH", ancien.c_str(), 1);

  // The folder name contains a space and the file name starts with a dash, two cases where a path
  // could be split or read as an option. The note must hold the parent folder as a single
  // argument.
  const fs::path fichier = bureau_->dossier() / "a montrer" / "-rapport.txt";
  fs::create_directories(fichier.parent_path());
  std::ofstream(fichier) << "x";
  // The promise is stored in the page instead of being returned, so the call ends while the opener
  // is still running. The spaces put around the path must be gone by the time it is used, since
  // the note shows the folder without them.
  p.executer("window.revele = window.__COQUE__.invoke('zozuda_reveler', { chemin: " +
             Json("  " + fichier.string() + " ").dump() + " }).then((v) => ({ ok: v }), (e) => ({ erreur: e }));");
  while (!fs::exists(note)) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(lire(note), fichier.parent_path().string() + "\n");
  // L'ouvreur tourne encore : les autres commandes et la boucle passent.
  EXPECT_TRUE(invoquer(p, "zozuda_limites").contains("ok"));
  // The pending promise is listed first in the race, so if it had already settled it would win
  // over the text. Getting the text proves that the command has not answered yet.
  EXPECT_EQ(p.executer("return await Promise.race([window.revele, Promise.resolve('en cours')]);"), "en cours");
  std::ofstream(relache) << "";
  EXPECT_EQ(p.executer("return await window.revele;"), (Json{{"ok", nullptr}}));
  EXPECT_EQ(invoquer(p, "zozuda_reveler", {{"chemin", (bureau_->dossier() / "absent").string()}}),
            (Json{{"erreur", {{"genre", "autre"}, {"message", "introuvable : " + (bureau_->dossier() / "absent").string()}}}}));
  EXPECT_EQ(p.fermer(), 0);
}

// --- La barre de menus, les dialogues et la fermeture retenue ---

// Les entrées propres actives, lues sur la vraie barre.
std::set<std::string> actives(essai::Programme& p) {
  // Looks at the direct entries of each top-level menu. Entries without an id and the predefined
  // ones are left out, so the set holds what the program itself switches on or off.
  std::set<std::string> ids;
  const Json barre = p.requete({{"op", "menu"}})["ok"];
  for (const auto& menu : barre) {
    for (const auto& e : menu["sous"]) {
      if (e.contains("id") && !e["id"].get<std::string>().starts_with("predefini-") && e["sensible"].get<bool>()) {
        ids.insert(e["id"].get<std::string>());
      }
    }
  }
  return ids;
}

// Builds a complete report in which at most one key is true; without an argument all are false.
// The string_view makes the comparison one of text, where comparing two char pointers would
// compare addresses.
Json rapport_menu(const char* vraie = nullptr) {
  Json r = Json::object();
  for (const char* cle : {"liste", "fauxNoms", "copies", "ajouter", "restituer", "fermer", "chercher", "ecrireListe",
                          "valider", "confirmer", "creer", "continuerHotes", "appliquer", "remettre"}) {
    r[cle] = vraie != nullptr && std::string_view(cle) == vraie;
  }
  return r;
}

TEST_F(Demarrage, LaBarreEstCelleAttendue) {
  essai::Programme p(*bureau_, donnees_);
  // The whole tree is compared, so a change to a label, an entry or its order has to be carried
  // into the expected file too.
  const Json attendue = Json::parse(lire(DEMARRAGE_MENU_ATTENDU));
  EXPECT_EQ(p.requete({{"op", "menu"}})["ok"], attendue);
  EXPECT_EQ(actives(p), (std::set<std::string>{"ouvrir-dossier", "ouvrir-fichier", "nouveau-traitement", "aller-corpus",
                                               "aller-ramener", "parcours-nouveau-traitement", "ouvrir-aide",
                                               "ouvrir-reglages", "verifier-maj"}));
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, UneEntreeChoisieDevientSonEvenementUneFois) {
  essai::Programme p(*bureau_, donnees_);
  // The registrations are awaited before any entry is activated, so no event can be missed. The
  // copy entry is listened for under two possible names, to show that predefined entries send
  // neither.
  p.executer(R"JS(
    window.recus = [];
    for (const nom of ["zozuda-nouveau-traitement", "zozuda-aller-corpus", "zozuda-parcours-nouveau-traitement",
                       "zozuda-copier", "zozuda-predefini-copier"]) {
      await window.__COQUE__.listen(nom, (e) => window.recus.push(e.event + ":" + JSON.stringify(e.payload)));
    }
  )JS");
  // The predefined entries sit between the two that must send an event, so an event wrongly sent
  // by one of them would be expected in the list before the last. The first one also shows that
  // parcours-nouveau-traitement shares the event of nouveau-traitement.
  for (const char* id : {"parcours-nouveau-traitement", "predefini-copier", "predefini-tout-selectionner",
                         "predefini-annuler", "aller-corpus"}) {
    EXPECT_EQ(p.requete({{"op", "activer"}, {"id", id}}), (Json{{"ok", nullptr}})) << id;
  }
  // L'événement d'« aller-corpus », choisi en dernier, ferme la liste.
  EXPECT_EQ(p.executer("await window.essai.attendre(() => window.recus.length >= 2); return window.recus;"),
            Json::array({"zozuda-nouveau-traitement:null", "zozuda-aller-corpus:null"}));
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, LEtatDuMenuSuitLaPage) {
  essai::Programme p(*bureau_, donnees_);
  const std::set<std::string> toujours{"ouvrir-dossier", "ouvrir-fichier", "nouveau-traitement", "aller-corpus",
                                       "aller-ramener", "parcours-nouveau-traitement", "ouvrir-aide",
                                       "ouvrir-reglages", "verifier-maj"};
  EXPECT_EQ(invoquer(p, "zozuda_menu_etat", rapport_menu()), (Json{{"ok", nullptr}}));
  EXPECT_EQ(actives(p), toujours);
  // One row per key of rapport_menu(), with the entries it must enable. The second member is a set
  // because restituer switches on two entries.
  const struct {
    const char* cle;
    std::set<std::string> entrees;
  } cas[] = {
      {"liste", {"aller-liste"}},
      {"fauxNoms", {"aller-relecture"}},
      {"copies", {"aller-residus"}},
      {"ajouter", {"ajouter-fichier"}},
      {"restituer", {"restituer-fichier", "restituer-dossier"}},
      {"fermer", {"fermer-dossier"}},
      {"chercher", {"chercher-noms"}},
      {"ecrireListe", {"ecrire-liste"}},
      {"valider", {"valider-liste"}},
      {"confirmer", {"confirmer-faux-noms"}},
      {"creer", {"creer-copies"}},
      {"continuerHotes", {"continuer-hotes"}},
      {"appliquer", {"appliquer-reponses"}},
      {"remettre", {"remettre-noms"}},
  };
  for (const auto& [cle, entrees] : cas) {
    EXPECT_EQ(invoquer(p, "zozuda_menu_etat", rapport_menu(cle)), (Json{{"ok", nullptr}})) << cle;
    // Starts again from the base set each time: a report replaces the previous one, so the entries
    // of the preceding key must be inactive again.
    std::set<std::string> attendu = toujours;
    attendu.insert(entrees.begin(), entrees.end());
    EXPECT_EQ(actives(p), attendu) << cle;
  }
  // Une clé fautive ne change rien, pas même les entrées des clés d'avant.
  Json faux = rapport_menu("liste");
  // The key liste is valid and true while fauxNoms has the wrong type. If keys were applied as
  // they were read, aller-liste would become active before the refusal.
  faux["fauxNoms"] = 3;
  const Json refus = invoquer(p, "zozuda_menu_etat", faux);
  EXPECT_TRUE(refus["erreur"]["message"].get<std::string>().starts_with("invalid args `fauxNoms`")) << refus.dump();
  // The last accepted report was the final row of the table, remettre, so its entry is the one
  // still expected beside the base set.
  std::set<std::string> dernier = toujours;
  dernier.insert("remettre-noms");
  EXPECT_EQ(actives(p), dernier);
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, DialoguesEnFrancaisEtAPropos) {
  essai::Programme p(*bureau_, donnees_);
  // The refusal comes first and the acceptance second, so the same question is asked twice and
  // both buttons are tied to the boolean the page receives.
  for (const auto& [bouton, attendu] : {std::pair{"Non", false}, std::pair{"Oui", true}}) {
    // The promise is kept on window so that the script returns while the dialog is open. Awaiting
    // it here would block the test before it could press a button.
    p.executer(R"JS(
      window.question = window.__COQUE__.invoke("plugin:dialog|message",
        { message: "Une liste n’est pas confirmée. Fermer quand même ?", title: "Calvendre Viruzi", kind: "warning",
          buttons: "YesNo" });
    )JS");
    const Json dialogues = attendre_dialogue([&](const Json& r) { return p.requete(r); });
    ASSERT_EQ(dialogues.size(), 1u);
    EXPECT_EQ(dialogues[0]["texte"], "Une liste n’est pas confirmée. Fermer quand même ?");
    EXPECT_EQ(dialogues[0]["boutons"], Json::array({"Oui", "Non"}));
    EXPECT_TRUE(dialogues[0]["modal"].get<bool>());
    EXPECT_EQ(p.requete({{"op", "repondre"}, {"bouton", bouton}}), (Json{{"ok", nullptr}}));
    EXPECT_EQ(p.executer("return await window.question;"), Json(attendu));
  }
  // Le sélecteur de dossier répond un chemin, ou null s'il est annulé.
  p.requete({{"op", "dialogue"}, {"reponse", "/tmp/un dossier"}});
  EXPECT_EQ(invoquer(p, "plugin:dialog|open", {{"directory", true}, {"multiple", false}}),
            (Json{{"ok", "/tmp/un dossier"}}));
  p.requete({{"op", "dialogue"}, {"reponse", nullptr}});
  EXPECT_EQ(invoquer(p, "plugin:dialog|open", {{"directory", false}, {"multiple", false}}), (Json{{"ok", nullptr}}));

  EXPECT_EQ(p.requete({{"op", "activer"}, {"id", "predefini-a-propos"}}), (Json{{"ok", nullptr}}));
  const Json a_propos = p.requete({{"op", "a_propos"}})["ok"];
  EXPECT_EQ(a_propos["nom"], "Calvendre Viruzi");
  // La version posée dans CMakeLists.txt, pas une autre écrite à la main.
  EXPECT_EQ(a_propos["version"], VERSION_CMAKE);
  EXPECT_EQ(a_propos["commentaire"],
            "Cette application est une aide à la pseudonymisation, au sens du RGPD. Elle ne remplace pas une "
            "relecture attentive. Vous êtes responsable des données, de ce que vous en faites, et de leurs "
            "sauvegardes.");
  // These checks make sure that the About box shows none of these optional fields.
  EXPECT_EQ(a_propos["auteurs"], Json::array());
  EXPECT_EQ(a_propos["copyright"], nullptr);
  EXPECT_EQ(a_propos["licence"], nullptr);
  EXPECT_EQ(a_propos["site"], nullptr);
  EXPECT_EQ(a_propos["logo"], false);
  EXPECT_EQ(p.fermer(), 0);
}

// The counterpart of the tests below: closing is held back when the page listens for the request,
// and here nothing does.
TEST_F(Demarrage, SansEcouteLaFenetreSeFermeAussitot) {
  essai::Programme p(*bureau_, donnees_);
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, UneFermetureRetenueAttendLaPage) {
  essai::Programme p(*bureau_, donnees_);
  // The listener counts the requests and does nothing else, so a window that stays open was held
  // back by the program and not by an answer from the page.
  p.executer(R"JS(
    window.demandes = 0;
    await window.__COQUE__.listen("coque-fermeture-demandee", () => { window.demandes += 1; });
  )JS");
  // La croix de la fenêtre, puis « Quitter » et « Fermer la fenêtre » : retenus, la page prévenue.
  p.requete({{"op", "fermer"}});
  // Waiting for at least one and then comparing with exactly one also catches a request already
  // delivered twice. The next two steps count on from this value.
  EXPECT_EQ(p.executer("await window.essai.attendre(() => window.demandes >= 1); return window.demandes;"), 1);
  p.requete({{"op", "activer"}, {"id", "predefini-quitter"}});
  EXPECT_EQ(p.executer("await window.essai.attendre(() => window.demandes >= 2); return window.demandes;"), 2);
  p.requete({{"op", "activer"}, {"id", "predefini-fermer-fenetre"}});
  EXPECT_EQ(p.executer("await window.essai.attendre(() => window.demandes >= 3); return window.demandes;"), 3);
  EXPECT_EQ(p.fenetre()["fenetres"], 1);
  // La page confirme elle-même, puis laisse passer.
  p.executer(R"JS(
    window.__COQUE__.listen("coque-fermeture-demandee", async () => {
      if (await window.__COQUE__.invoke("plugin:dialog|message", { message: "Fermer ?", title: "Calvendre Viruzi",
                                                                   kind: "warning", buttons: "YesNo" })) {
        await window.__COQUE__.invoke("plugin:window|close", { label: "main" });
      }
    });
  )JS");
  p.requete({{"op", "fermer"}});
  const Json dialogues = attendre_dialogue([&](const Json& r) { return p.requete(r); });
  ASSERT_EQ(dialogues.size(), 1u);
  EXPECT_EQ(dialogues[0]["texte"], "Fermer ?");
  p.requete({{"op", "repondre"}, {"bouton", "Oui"}});
  // The page ends the program itself, so the test just waits for the exit code instead of asking
  // for another close.
  EXPECT_EQ(p.attendre_fin(), 0);
}

TEST_F(Demarrage, LaDestructionParLaPageFerme) {
  essai::Programme p(*bureau_, donnees_);
  // Destroying the window from the listener must end the program without any question being asked.
  p.executer(R"JS(
    await window.__COQUE__.listen("coque-fermeture-demandee", () => {
      window.__COQUE__.invoke("plugin:window|destroy", { label: "main" });
    });
  )JS");
  p.requete({{"op", "fermer"}});
  EXPECT_EQ(p.attendre_fin(), 0);
}

TEST_F(Demarrage, UnePageMuetteRecoitLaQuestionDeLaCoquille) {
  essai::Programme p(*bureau_, donnees_);
  // The listener exists but never confirms or closes, which is what the program has to notice
  // before it asks its own question.
  p.executer(R"JS(await window.__COQUE__.listen("coque-fermeture-demandee", () => {});)JS");
  // The order matters: the refusal must leave a working program for the second round, while the
  // acceptance ends it.
  for (const char* bouton : {"Non", "Oui"}) {
    p.requete({{"op", "fermer"}});
    const Json dialogues = attendre_dialogue([&](const Json& r) { return p.requete(r); });
    ASSERT_EQ(dialogues.size(), 1u) << bouton;
    EXPECT_EQ(dialogues[0]["texte"],
              "La page ne répond pas. Si une liste n'est pas confirmée, elle sera perdue. Fermer quand même ?");
    EXPECT_EQ(dialogues[0]["boutons"], Json::array({"Oui", "Non"}));
    EXPECT_EQ(p.requete({{"op", "repondre"}, {"bouton", bouton}}), (Json{{"ok", nullptr}}));
    // The window is checked after the refusal alone, because after the acceptance the program is
    // ending and may no longer answer.
    if (std::string_view(bouton) == "Non") {
      EXPECT_EQ(p.fenetre()["fenetres"], 1);
    }
  }
  EXPECT_EQ(p.attendre_fin(), 0);
}

// Un outil d'essai sur l'écran du bureau ; son code de sortie.
int outil(const essai::Bureau& bureau, const std::string& commande) {
  // The result is the raw status from std::system(), where 0 means success and an exit code of 1
  // gives 256, so callers compare it with 0. DISPLAY is set for the command alone: a nested $(…)
  // has to be wrapped in sh -c to inherit it, as the window focus call does.
  return std::system(("DISPLAY=" + bureau.ecran() + " " + commande + " >/dev/null 2>&1").c_str());
}

TEST_F(Demarrage, LesTouchesDuClavierAtteignentLaPageEtLesChamps) {
  // Checked first so that a missing tool stops the test with a clear message rather than as a key
  // that had no effect.
  ASSERT_EQ(outil(*bureau_, "xdotool version"), 0) << "xdotool manque (scripts/installer-dependances.sh)";
  essai::Programme p(*bureau_, donnees_);
  p.executer(R"JS(
    window.recus = [];
    for (const nom of ["zozuda-aller-corpus", "zozuda-aller-liste", "zozuda-nouveau-traitement", "zozuda-ouvrir-aide",
                       "zozuda-ouvrir-reglages"]) {
      await window.__COQUE__.listen(nom, (e) => window.recus.push(e.event));
    }
    document.body.insertAdjacentHTML("beforeend", '<input id="source" value="Élise Martin, 12 rue des Lilas"><input id="cible">');
  )JS");
  // Le focus du clavier sur la fenêtre, sans gestionnaire de fenêtres.
  ASSERT_EQ(outil(*bureau_, "sh -c 'xdotool windowfocus --sync $(xdotool search --name \"^Calvendre Viruzi$\" | head -1)'"), 0);
  // Ctrl+2 : « Liste », inactive au départ, ne fait rien.
  ASSERT_EQ(outil(*bureau_, "xdotool key --delay 30 ctrl+1 ctrl+2 ctrl+shift+n ctrl+slash ctrl+comma"), 0);
  // Five shortcuts are sent and four events expected. The wait ends with the one from ctrl+comma,
  // sent last, so an event from ctrl+2 would normally be in the list by then.
  EXPECT_EQ(p.executer("await window.essai.attendre(() => window.recus.length >= 4); return window.recus;"),
            Json::array({"zozuda-aller-corpus", "zozuda-nouveau-traitement", "zozuda-ouvrir-aide",
                         "zozuda-ouvrir-reglages"}));

  p.executer("const s = document.getElementById('source'); s.focus(); s.select();");
  ASSERT_EQ(outil(*bureau_, "xdotool key --delay 30 ctrl+c"), 0);
  p.executer("document.getElementById('cible').focus();");
  ASSERT_EQ(outil(*bureau_, "xdotool key --delay 30 ctrl+v"), 0);
  // Pasting goes through the clipboard and takes effect later, so the field is polled until it is
  // no longer empty.
  EXPECT_EQ(p.executer("await window.essai.attendre(() => document.getElementById('cible').value !== '');"
                       " return document.getElementById('cible').value;"),
            "Élise Martin, 12 rue des Lilas");

  // Les entrées Édition du menu agissent sur la page de la même façon.
  p.executer("const c = document.getElementById('cible'); c.value = ''; document.getElementById('source').value = 'Paul Durand';"
             " const s = document.getElementById('source'); s.focus(); s.select();");
  // The target was emptied and the source given another text just before, so a value left over
  // from the keyboard round cannot make this part pass.
  EXPECT_EQ(p.requete({{"op", "activer"}, {"id", "predefini-copier"}}), (Json{{"ok", nullptr}}));
  p.executer("document.getElementById('cible').focus();");
  EXPECT_EQ(p.requete({{"op", "activer"}, {"id", "predefini-coller"}}), (Json{{"ok", nullptr}}));
  EXPECT_EQ(p.executer("await window.essai.attendre(() => document.getElementById('cible').value !== '');"
                       " return document.getElementById('cible').value;"),
            "Paul Durand");
  EXPECT_EQ(p.fermer(), 0);
}

TEST_F(Demarrage, UneCaptureDeChaqueMenuOuvert) {
  ASSERT_EQ(outil(*bureau_, "import -version"), 0) << "imagemagick manque (scripts/installer-dependances.sh)";
  essai::Programme p(*bureau_, donnees_);
  const fs::path dossier = DEMARRAGE_CAPTURES;
  fs::create_directories(dossier);
  for (const char* menu : {"Fichier", "Édition", "Parcours", "Fenêtre", "Aide"}) {
    EXPECT_EQ(p.requete({{"op", "ouvrir_menu"}, {"libelle", menu}}), (Json{{"ok", nullptr}})) << menu;
    // Deux images de la page : le menu déroulé a eu le temps d'être peint.
    p.executer("await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));");
    const fs::path capture = dossier / ("menu-" + std::string(menu) + ".png");
    EXPECT_EQ(outil(*bureau_, "import -window root '" + capture.string() + "'"), 0) << menu;
    // A missing capture counts as 0 bytes instead of making file_size() throw. The lower bound of
    // 1000 bytes rejects an empty or truncated image; it does not check what the picture shows.
    EXPECT_GT(fs::exists(capture) ? fs::file_size(capture) : 0u, 1000u) << capture;
    // Closed before the next round so that two menus do not end up in the same capture.
    p.requete({{"op", "fermer_menus"}});
  }
  EXPECT_EQ(p.fermer(), 0);
}

}  // namespace

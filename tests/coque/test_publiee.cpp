// La coquille construite comme pour l'utilisateur (Release) : ni prise de
// contrôle, même quand COQUE_CONTROLE nomme un chemin, ni origine, clé,
// certificats ou exécutable des mises à jour pris dans l'environnement.
// Lancé sous xvfb-run et dbus-run-session (CMakeLists.txt).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Checks that a release build ignores the variables a test build would read. The first test calls
// reglages_mise_a_jour in this process with kVariablesMaj set and expects the built-in values; the
// second starts the real program with those variables and COQUE_CONTROLE, waits for its window,
// and looks for a control socket that must not exist. lancer, attendre and lire start a program,
// collect its exit and read its log. environ, declared here, supplies the environment the child
// inherits.
extern char** environ;

#include <gtest/gtest.h>

#include "configuration.hpp"
#include "greffon_maj.hpp"

namespace {

using namespace std::chrono_literals;

// Les variables que lit une construction d'essai.
const std::vector<std::pair<const char*, const char*>> kVariablesMaj{
    {"COQUE_MAJ_ORIGINE", "https://127.0.0.1:9"},
    {"COQUE_MAJ_CLE", "QUFBQQ=="},
    {"COQUE_MAJ_AC", "/tmp/ac-de-l-essai.pem"},
    {"COQUE_MAJ_EXECUTABLE", "/tmp/executable-de-l-essai"},
};

TEST(Publiee, ReglagesDesMisesAJourDeLaConstructionSeule) {
  for (const auto& [nom, valeur] : kVariablesMaj) ::setenv(nom, valeur, 1);
  const coque::Lancement lancement{"/usr/bin/calvendre-pseudo", {}};
  const auto r = coque::reglages_mise_a_jour(lancement);
  // The settings are already computed, so the variables can go before the checks and do not reach
  // the next test.
  for (const auto& [nom, valeur] : kVariablesMaj) ::unsetenv(nom);

  EXPECT_EQ(r.origine, coque::configuration::kOrigineMaj);
  EXPECT_EQ(r.cle_publique, coque::configuration::kClePubliqueMaj);
  EXPECT_EQ(r.fichier_ac, std::filesystem::path());
  EXPECT_EQ(r.executable, lancement.chemin);
  EXPECT_EQ(r.version_courante, VERSION_CMAKE);
}

pid_t lancer(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement,
             const std::filesystem::path& journal) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, journal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Must follow the opening of 1: file actions run in order, and error output is to go to the
  // journal too, whose text the failure messages show.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv, envp;
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : environnement) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns an error number rather than setting errno; -1 stands for a failed start,
  // which callers catch with ASSERT_GT(pid, 0).
  return r == 0 ? pid : -1;
}

int attendre(pid_t pid) {
  int statut = 0;
  ::waitpid(pid, &statut, 0);
  return statut;
}

std::string lire(const std::filesystem::path& chemin) {
  std::ifstream f(chemin);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Publiee, FenetreOuverteSansPriseDeControle) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "à lancer sous xvfb-run";
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X's.
  char modele[] = "/tmp/coque-publiee-XXXXXX";
  ASSERT_NE(::mkdtemp(modele), nullptr);
  const std::filesystem::path racine = modele;
  for (const char* d : {"home", "donnees", "cache", "config", "run"}) std::filesystem::create_directories(racine / d);
  std::filesystem::permissions(racine / "run", std::filesystem::perms::owner_all);
  const auto prise = racine / "controle.sock";
  const auto journal = racine / "journal.txt";
  // L'écran et le bus de l'essai, un dossier de données neuf, la prise et
  // les mises à jour que lirait une construction d'essai.
  std::vector<std::pair<std::string, std::string>> poses{
      {"HOME", (racine / "home").string()},
      {"XDG_DATA_HOME", (racine / "donnees").string()},
      {"XDG_CACHE_HOME", (racine / "cache").string()},
      {"XDG_CONFIG_HOME", (racine / "config").string()},
      {"XDG_RUNTIME_DIR", (racine / "run").string()},
      {"COQUE_CONTROLE", prise.string()},
      {"NO_AT_BRIDGE", "1"},
  };
  for (const auto& [nom, valeur] : kVariablesMaj) poses.emplace_back(nom, valeur);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view ligne(*e);
    const auto nom = ligne.substr(0, ligne.find('='));
    // Inherited entries that poses redefines are left out, so each of those names appears once in
    // the child's environment and the value from here is the one it reads.
    if (std::none_of(poses.begin(), poses.end(), [&](const auto& p) { return p.first == nom; })) env.emplace_back(ligne);
  }
  for (const auto& [nom, valeur] : poses) env.push_back(nom + "=" + valeur);

  const pid_t programme = lancer({COQUE_ESSAI}, env, journal);
  ASSERT_GT(programme, 0);
  // La fenêtre montrée : une construction d'essai aurait ouvert sa prise
  // juste avant.
  bool montree = false;
  const auto fin = std::chrono::steady_clock::now() + 60s;
  while (!montree && std::chrono::steady_clock::now() < fin) {
    // With WNOHANG, waitpid gives 0 while the program runs and its pid once it has ended, so an
    // early exit fails at once with its log instead of using up the 60 seconds.
    ASSERT_NE(::waitpid(programme, nullptr, WNOHANG), programme) << "le programme s'est arrêté : " << lire(journal);
    const pid_t recherche = lancer({"xdotool", "search", "--onlyvisible", "--name", "^Calvendre Viruzi$"}, env,
                                   racine / "xdotool.txt");
    ASSERT_GT(recherche, 0);
    const int statut = attendre(recherche);
    montree = WIFEXITED(statut) && WEXITSTATUS(statut) == 0;
    if (!montree) std::this_thread::sleep_for(100ms);
  }
  // Le temps qu'une prise aurait mis à paraître après la fenêtre.
  std::this_thread::sleep_for(500ms);
  const bool vivant = ::waitpid(programme, nullptr, WNOHANG) == 0;
  // symlink_status looks at the entry itself, and a missing path gives false without an exception.
  const bool prise_ouverte = std::filesystem::exists(std::filesystem::symlink_status(prise));
  ::kill(programme, SIGKILL);
  attendre(programme);

  // Log read and folder removed before the assertions, because a failed ASSERT_TRUE returns at
  // once; the messages use the copy in lu.
  const std::string lu = lire(journal);
  std::error_code ec;
  std::filesystem::remove_all(racine, ec);

  ASSERT_TRUE(montree) << "la fenêtre ne paraît pas : " << lu;
  EXPECT_TRUE(vivant) << lu;
  EXPECT_FALSE(prise_ouverte);
}

}  // namespace

/*
 * Runs a private desktop session for tests and drives a program inside it. A Bureau starts Xvfb,
 * then dbus-daemon, then a portal object served from its own thread; the portal comes last because
 * it connects to the bus address just read. A Programme takes its display, bus and folder from a
 * Bureau, which therefore has to outlive it, then starts a child process and exchanges one JSON
 * text per line with it over a Unix socket. Failed steps surface as std::runtime_error.
 */
#include "bureau.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace essai {

namespace {

using namespace std::chrono_literals;

constexpr int kAttenteMs = 30000;

[[noreturn]] void echouer(const std::string& texte) { throw std::runtime_error(texte); }

// Lance `arguments` ; le descripteur `transmis` devient le 3 du fils, sa
// sortie et ses erreurs vont dans `journal`.
pid_t lancer(const std::vector<std::string>& arguments, const std::vector<std::string>& environnement,
             int transmis, const std::filesystem::path& journal) {
  // The actions run in the child in the order they are added: stdout must be open on the log
  // before 2 is duplicated from it.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, journal.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (transmis >= 0) posix_spawn_file_actions_adddup2(&actions, transmis, 3);
  std::vector<char*> argv, envp;
  // The pointers refer to the strings of the two vectors, which outlive the spawn call. Both
  // arrays need a closing null pointer.
  for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : environnement) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // An empty `environnement` means the child inherits the parent's environment, not that it gets
  // none. The call returns the error number itself, hence strerror(r).
  const int r = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environnement.empty() ? environ : envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) echouer("lancement de " + arguments[0] + " : " + std::strerror(r));
  return pid;
}

// Une ligne écrite par le fils sur le tube, dans la limite de temps.
std::string lire_ligne(int fd, const std::string& quoi) {
  std::string ligne;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  while (ligne.find('\n') == std::string::npos) {
    // The time left is recomputed on each turn, so output that arrives in small pieces cannot
    // stretch the total wait.
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) echouer(quoi + " : rien n'est venu à temps");
    pollfd p{fd, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which alone decides when
    // to give up.
    if (::poll(&p, 1, static_cast<int>(reste.count())) <= 0) continue;
    char tampon[256];
    const ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n <= 0) echouer(quoi + " : le tube s'est fermé");
    ligne.append(tampon, static_cast<std::size_t>(n));
  }
  // The newline and whatever followed it in the same read are dropped: "99\n" gives "99".
  return ligne.substr(0, ligne.find('\n'));
}

// Asks with SIGTERM, polls for about 2 s (200 turns of 10 ms), then kills. The pid is taken by
// reference and set to -1 once reaped, so a second call does nothing and cannot signal a process
// that has reused the number.
void arreter(pid_t& pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) {
      pid = -1;
      return;
    }
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  pid = -1;
}

}  // namespace

// --- Le faux portail des réglages ----------------------------------------

struct Bureau::Portail {
  // A context of its own keeps the portal's D-Bus calls on `fil`, away from the default context of
  // the test process.
  GMainContext* contexte = g_main_context_new();
  GMainLoop* boucle = g_main_loop_new(contexte, FALSE);
  GDBusConnection* connexion = nullptr;
  // Atomic because poser_schema writes it from the caller's thread while appel reads it on `fil`.
  std::atomic<unsigned> schema{1};
  std::thread fil;

  static constexpr const char* kDescription =
      "<node><interface name='org.freedesktop.portal.Settings'>"
      "<method name='ReadOne'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<method name='Read'><arg type='s' direction='in'/><arg type='s' direction='in'/>"
      "<arg type='v' direction='out'/></method>"
      "<signal name='SettingChanged'><arg type='s'/><arg type='s'/><arg type='v'/></signal>"
      "<property name='version' type='u' access='read'/>"
      "</interface></node>";

  static void appel(GDBusConnection*, const char*, const char*, const char*, const char* methode,
                    GVariant* parametres, GDBusMethodInvocation* invocation, gpointer donnees) {
    auto* portail = static_cast<Portail*>(donnees);
    const char* espace = nullptr;
    const char* cle = nullptr;
    // "&s" borrows the strings from `parametres`: they must not be freed, nor used after it is
    // gone.
    g_variant_get(parametres, "(&s&s)", &espace, &cle);
    if (g_strcmp0(espace, "org.freedesktop.appearance") != 0 || g_strcmp0(cle, "color-scheme") != 0) {
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.portal.Error.NotFound", "absent");
      return;
    }
    GVariant* valeur = g_variant_new_uint32(portail->schema.load());
    // Read carries one variant layer more than ReadOne. With schema 1, ReadOne answers (<uint32
    // 1>) and Read answers (<<uint32 1>>); the "(v)" below adds the outer layer for both.
    if (g_strcmp0(methode, "Read") == 0) valeur = g_variant_new_variant(valeur);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", valeur));
  }

  // The property name can be ignored because kDescription declares just one property, `version`.
  static GVariant* propriete(GDBusConnection*, const char*, const char*, const char*, const char*, GError**,
                             gpointer) {
    return g_variant_new_uint32(2);
  }

  // The connection is made on the new thread, while the constructor blocks on the future until
  // that thread reports an empty string for success or an error text. A Portail that is built
  // without throwing thus has a usable `connexion`.
  explicit Portail(const std::string& adresse) {
    std::promise<std::string> pret;
    auto attente = pret.get_future();
    fil = std::thread([this, adresse, &pret] {
      // GIO delivers an object's method calls to the context that was thread-default at
      // registration, so this has to come before the registration. Otherwise the calls would go to
      // a context that `boucle` does not run.
      g_main_context_push_thread_default(contexte);
      GError* erreur = nullptr;
      connexion = g_dbus_connection_new_for_address_sync(
          adresse.c_str(),
          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                            G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
          nullptr, nullptr, &erreur);
      std::string probleme;
      if (connexion == nullptr) {
        probleme = erreur->message;
        g_error_free(erreur);
      } else {
        GDBusNodeInfo* noeud = g_dbus_node_info_new_for_xml(kDescription, nullptr);
        static const GDBusInterfaceVTable table{appel, propriete, nullptr, {}};
        // The object is registered before the name is requested, so a client that sees the name
        // owned also finds the object behind it.
        g_dbus_connection_register_object(connexion, "/org/freedesktop/portal/desktop", noeud->interfaces[0], &table,
                                          this, nullptr, nullptr);
        g_dbus_node_info_unref(noeud);
        GVariant* r = g_dbus_connection_call_sync(
            connexion, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
            g_variant_new("(su)", "org.freedesktop.portal.Desktop", 4u), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kAttenteMs, nullptr, &erreur);
        if (r == nullptr) {
          probleme = erreur->message;
          g_error_free(erreur);
        } else {
          g_variant_unref(r);
        }
      }
      pret.set_value(probleme);
      // After a failure the loop is not entered, so the thread ends and the join in the
      // constructor can return.
      if (probleme.empty()) g_main_loop_run(boucle);
      g_main_context_pop_thread_default(contexte);
    });
    const std::string probleme = attente.get();
    if (!probleme.empty()) {
      // The destructor does not run when a constructor throws, and destroying a joinable
      // std::thread ends the process, so the join has to happen here.
      fil.join();
      echouer("faux portail : " + probleme);
    }
  }

  ~Portail() {
    g_main_loop_quit(boucle);
    // Joining first means no handler is still using the connection when it is closed and released.
    if (fil.joinable()) fil.join();
    if (connexion != nullptr) {
      g_dbus_connection_close_sync(connexion, nullptr, nullptr);
      g_object_unref(connexion);
    }
    g_main_loop_unref(boucle);
    g_main_context_unref(contexte);
  }
};

// --- Le bureau ------------------------------------------------------------

Bureau::Bureau() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char modele[] = "/tmp/coque-essai-XXXXXX";
  if (::mkdtemp(modele) == nullptr) echouer("dossier temporaire");
  dossier_ = modele;

  int tube[2];
  // Both pipe ends close on exec; the child keeps only the copy that lancer places on descriptor
  // 3.
  if (::pipe2(tube, O_CLOEXEC) != 0) echouer("tube");
  xvfb_ = lancer({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"}, {},
                 tube[1], dossier_ / "xvfb.txt");
  ::close(tube[1]);
  // Xvfb picks a free display number and writes it to descriptor 3: "99" becomes ":99". As the
  // parent has closed its write end, a dead Xvfb gives end of file and an immediate error instead
  // of the full wait.
  ecran_ = ":" + lire_ligne(tube[0], "Xvfb");
  ::close(tube[0]);

  if (::pipe2(tube, O_CLOEXEC) != 0) echouer("tube");
  // With --nofork the pid kept in `dbus_` is the daemon itself, so arreter stops the right
  // process.
  dbus_ = lancer({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, {}, tube[1], dossier_ / "dbus.txt");
  ::close(tube[1]);
  bus_ = lire_ligne(tube[0], "dbus-daemon");
  ::close(tube[0]);

  portail_ = std::make_unique<Portail>(bus_);
}

Bureau::~Bureau() {
  // The portal goes first, while its bus still runs; the folder goes last, since both servers keep
  // their logs in it.
  portail_.reset();
  arreter(dbus_);
  arreter(xvfb_);
  std::error_code ec;
  std::filesystem::remove_all(dossier_, ec);
}

void Bureau::poser_schema(unsigned schema) {
  // The value is stored before the signal leaves, so a client that answers the signal with a Read
  // gets the new value.
  portail_->schema = schema;
  g_dbus_connection_emit_signal(portail_->connexion, nullptr, "/org/freedesktop/portal/desktop",
                                "org.freedesktop.portal.Settings", "SettingChanged",
                                g_variant_new("(ssv)", "org.freedesktop.appearance", "color-scheme",
                                              g_variant_new_uint32(schema)),
                                nullptr);
  // Emitting only queues the message; the flush blocks until it has been sent.
  g_dbus_connection_flush_sync(portail_->connexion, nullptr, nullptr);
}

// --- Le programme d'essai -------------------------------------------------

Programme::Programme(const Bureau& bureau, const std::filesystem::path& donnees, Options options) {
  // One counter for the whole test process: the first Programme gets controle-1.sock and
  // journal-1.txt, the next one number 2, even within the same Bureau. The home, cache, config and
  // run folders are shared.
  static std::atomic<int> rang{0};
  const int n = ++rang;
  const auto racine = bureau.dossier();
  const auto prise = racine / ("controle-" + std::to_string(n) + ".sock");
  journal_ = racine / ("journal-" + std::to_string(n) + ".txt");
  for (const char* d : {"home", "cache", "config", "run"}) std::filesystem::create_directories(racine / d);
  // The XDG rules require the runtime folder to be accessible to its owner alone.
  std::filesystem::permissions(racine / "run", std::filesystem::perms::owner_all);

  // This list replaces the inherited environment; PATH is the one variable carried over, so the
  // tester's own settings do not leak in.
  std::vector<std::string> env{
      "DISPLAY=" + bureau.ecran(),
      "DBUS_SESSION_BUS_ADDRESS=" + bureau.bus(),
      "HOME=" + (racine / "home").string(),
      "XDG_DATA_HOME=" + donnees.string(),
      "XDG_CACHE_HOME=" + (racine / "cache").string(),
      "XDG_CONFIG_HOME=" + (racine / "config").string(),
      "XDG_RUNTIME_DIR=" + (racine / "run").string(),
      "COQUE_CONTROLE=" + prise.string(),
      "NO_AT_BRIDGE=1",
      "LANG=C.UTF-8",
  };
  if (const char* chemin = std::getenv("PATH")) env.push_back(std::string("PATH=") + chemin);
  env.insert(env.end(), options.environnement.begin(), options.environnement.end());
  auto arguments = options.arguments;
  arguments.insert(arguments.begin(), options.executable.empty() ? std::string(COQUE_ESSAI) : options.executable);
  pid_ = lancer(arguments, env, -1, journal_);

  sockaddr_un adresse{};
  adresse.sun_family = AF_UNIX;
  // The structure starts zeroed and its last byte is left alone, so the path stays terminated.
  std::strncpy(adresse.sun_path, prise.c_str(), sizeof adresse.sun_path - 1);
  // One deadline covers both the socket opening and the page loading.
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  while (true) {
    // Checked on each turn so that an early exit is reported at once, with the log, rather than as
    // a timeout.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      echouer("le programme d'essai s'est arrêté : " + journal());
    }
    // A new socket for each try, because the state of one whose connect failed is unspecified.
    prise_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(prise_, reinterpret_cast<sockaddr*>(&adresse), sizeof adresse) == 0) break;
    ::close(prise_);
    prise_ = -1;
    if (std::chrono::steady_clock::now() > fin) echouer("la prise de contrôle ne s'ouvre pas");
    std::this_thread::sleep_for(20ms);
  }
  // La page est prête quand son script a tourné.
  const std::string prete = options.page_prete.empty() ? "window.essai !== undefined" : options.page_prete;
  // An error reply comes back as an object, which differs from `true`, so a page that cannot run
  // the script yet is simply asked again.
  while (executer("return document.readyState === 'complete' && (" + prete + ")") != Json(true)) {
    if (std::chrono::steady_clock::now() > fin) echouer("la page d'essai ne se charge pas");
    std::this_thread::sleep_for(20ms);
  }
}

Programme::~Programme() {
  if (prise_ >= 0) ::close(prise_);
  // fermer and attendre_fin leave -1 here once the process is reaped; only a child still running
  // is killed.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

Json Programme::requete(const Json& requete) {
  // dump() escapes newlines inside strings, so the added one is the only one and marks the end of
  // the request.
  const std::string ligne = requete.dump() + "\n";
  // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would end the
  // test process. A partial send also counts as failure.
  if (::send(prise_, ligne.data(), ligne.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(ligne.size())) {
    echouer("écriture sur la prise de contrôle");
  }
  const auto fin = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAttenteMs);
  while (lu_.find('\n') == std::string::npos) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(fin - std::chrono::steady_clock::now());
    if (reste.count() <= 0) echouer("pas de réponse à " + requete.dump());
    pollfd p{prise_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(reste.count())) <= 0) continue;
    char tampon[4096];
    const ssize_t n = ::read(prise_, tampon, sizeof tampon);
    if (n <= 0) echouer("la prise de contrôle s'est fermée : " + journal());
    lu_.append(tampon, static_cast<std::size_t>(n));
  }
  const auto coupure = lu_.find('\n');
  const std::string reponse = lu_.substr(0, coupure);
  // Bytes past the newline stay in `lu_` for the next call. Replies carry no identifier here and
  // are matched to requests by order alone.
  lu_.erase(0, coupure + 1);
  return Json::parse(reponse);
}

Json Programme::executer(const std::string& code) {
  const Json r = requete({{"op", "executer"}, {"code", code}});
  // {"ok":5} gives 5; a reply without "ok" is returned whole so the caller can see the error.
  return r.contains("ok") ? r["ok"] : r;
}

int Programme::fermer() {
  requete({{"op", "fermer"}});
  return attendre_fin();
}

int Programme::attendre_fin() {
  int statut = 0;
  // 30000 / 10 gives 3000 turns of 10 ms, about 30 s.
  for (int i = 0; i < kAttenteMs / 10; ++i) {
    if (::waitpid(pid_, &statut, WNOHANG) == pid_) {
      pid_ = -1;
      // A death by signal follows the shell convention: SIGKILL, 9, gives 137.
      return WIFEXITED(statut) ? WEXITSTATUS(statut) : 128 + WTERMSIG(statut);
    }
    std::this_thread::sleep_for(10ms);
  }
  echouer("le programme ne se ferme pas");
}

std::string Programme::journal() const {
  // Reopened on each call, so it shows what has been written so far; a file that cannot be opened
  // gives an empty string.
  std::ifstream f(journal_);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace essai

#include "ingestion/atelier.hpp"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "fichiers.hpp"

extern char** environ;

namespace pseudonymisation::ingestion::atelier {

namespace {

// La variable qui fait d'un lancement de l'exécutable un atelier, et le
// numéro où l'atelier trouve sa voie vers l'appelant.
constexpr const char* kMarque = "PSEUDO_ATELIER_ISOLE";
constexpr int kVoie = 3;
// Dans un enfant de l'atelier : l'entrée et le tube du résultat.
constexpr int kEntreeEnfant = 3;
constexpr int kTubeEnfant = 4;

// Mémoire permise à l'enfant au-delà de ce que son processus occupe déjà.
constexpr std::uint64_t kMemoireEnfant = 4ull << 30;

// Le repère des écarts : une fonction de l'exécutable, à la même place
// relative dans l'appelant et dans l'atelier.
[[gnu::noinline]] void repere() { asm volatile(""); }

struct Demande {
  std::int64_t ecart = 0;
  std::uint64_t parametre = 0;
  std::int64_t calcul = 0;
  std::uint64_t taille = 0;
};

struct FinTransmise {
  std::int32_t statut = 0;
  std::int64_t calcul_us = 0;
};

void fermer(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void fermer_au_dela(int premier) {
  if (::syscall(SYS_close_range, static_cast<unsigned>(premier), ~0U, 0U) == 0) return;
  // Noyau sans close_range : la liste des descripteurs ouverts.
  std::vector<int> ouverts;
  if (DIR* d = ::opendir("/proc/self/fd")) {
    while (const dirent* e = ::readdir(d)) {
      const int fd = std::atoi(e->d_name);
      if (fd >= premier && fd != ::dirfd(d)) ouverts.push_back(fd);
    }
    ::closedir(d);
  }
  for (const int fd : ouverts) ::close(fd);
}

// Les pages de /proc/self/statm : taille de l'espace d'adressage (premier
// champ) ou mémoire résidente (second).
std::optional<std::uint64_t> memoire_du_processus(bool residente) {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return std::nullopt;
  unsigned long long taille = 0, resident = 0;
  const int lus = std::fscanf(f, "%llu %llu", &taille, &resident);
  std::fclose(f);
  if (lus != 2) return std::nullopt;
  return (residente ? resident : taille) * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

#if defined(__SANITIZE_ADDRESS__) || defined(PSEUDO_SOUS_ASAN)
std::uint64_t g_plafond_residente = 0;

// Sous AddressSanitizer, la même borne sur la mémoire résidente, tenue par
// un fil de l'enfant : il meurt comme un enfant à court de mémoire, au lieu
// de tourner jusqu'au délai de l'appelant.
void* guetter_memoire(void*) {
  for (;;) {
    const auto residente = memoire_du_processus(true);
    if (residente && *residente > g_plafond_residente) ::kill(::getpid(), SIGKILL);
    const timespec pause{0, 50'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return nullptr;
}
#endif

void borner_memoire_enfant() {
#if defined(__SANITIZE_ADDRESS__) || defined(PSEUDO_SOUS_ASAN)
  // AddressSanitizer réserve un espace d'adressage immense : la borne porte
  // sur la mémoire résidente.
  const auto actuelle = memoire_du_processus(true);
  if (!actuelle) return;
  g_plafond_residente = *actuelle + kMemoireEnfant;
  pthread_t fil;
  if (::pthread_create(&fil, nullptr, guetter_memoire, nullptr) == 0) ::pthread_detach(fil);
#else
  const auto actuelle = memoire_du_processus(false);
  if (!actuelle) return;
  rlimit limite{};
  limite.rlim_cur = limite.rlim_max = static_cast<rlim_t>(*actuelle + kMemoireEnfant);
  ::setrlimit(RLIMIT_AS, &limite);
#endif
}

void calcul_epuise(int) { ::_exit(kSortieCalculEpuise); }

// Temps de processeur, pas temps écoulé : une machine chargée ne fait pas
// refuser un document. Au-delà de la borne douce, l'enfant sort par
// `calcul_epuise` ; la borne dure le tue s'il n'y arrive pas.
void borner_calcul_enfant(std::chrono::seconds calcul) {
  if (calcul.count() <= 0) return;
  std::signal(SIGXCPU, calcul_epuise);
  rlimit limite{};
  limite.rlim_cur = static_cast<rlim_t>(calcul.count());
  limite.rlim_max = limite.rlim_cur + 2;
  ::setrlimit(RLIMIT_CPU, &limite);
}

// ---- Dans l'atelier ------------------------------------------------------

int g_reveil[2] = {-1, -1};

void enfant_fini(int) {
  const int e = errno;
  const char c = 0;
  [[maybe_unused]] const ssize_t n = ::write(g_reveil[1], &c, 1);
  errno = e;
}

[[noreturn]] void vivre_enfant_de_l_atelier(const Demande& demande) {
  ::signal(SIGCHLD, SIG_DFL);
  // L'atelier n'a qu'un fil : mort, il emporte ses enfants.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::string_view entree;
  if (demande.taille > 0) {
    void* vue = ::mmap(nullptr, demande.taille, PROT_READ, MAP_PRIVATE, kEntreeEnfant, 0);
    if (vue == MAP_FAILED) ::_exit(1);
    entree = std::string_view(static_cast<const char*>(vue), demande.taille);
  }
  const auto travail = reinterpret_cast<Travail>(reinterpret_cast<std::intptr_t>(&repere) + demande.ecart);
  vivre_enfant(kTubeEnfant, [&] { return travail(entree, demande.parametre); },
               std::chrono::seconds{demande.calcul});
}

struct EnfantSuivi {
  int suivi = -1;  // -1 : l'appelant ne l'attend plus
};

// Reçoit une demande et ses trois descripteurs (entrée, tube, suivi) ;
// faux quand l'appelant a fermé sa voie.
bool recevoir(Demande& demande, int (&fds)[3], bool& vide) {
  iovec iov{&demande, sizeof demande};
  alignas(cmsghdr) char controle[CMSG_SPACE(3 * sizeof(int))];
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = controle;
  msg.msg_controllen = sizeof controle;
  vide = false;
  const ssize_t n = ::recvmsg(kVoie, &msg, MSG_CMSG_CLOEXEC);
  if (n == 0) return false;
  if (n < 0) {
    vide = true;
    return errno == EINTR || errno == EAGAIN;
  }
  const cmsghdr* c = CMSG_FIRSTHDR(&msg);
  if (n != static_cast<ssize_t>(sizeof demande) || c == nullptr || c->cmsg_type != SCM_RIGHTS ||
      c->cmsg_len != CMSG_LEN(3 * sizeof(int))) {
    if (c != nullptr && c->cmsg_type == SCM_RIGHTS) {
      const std::size_t nombre = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t k = 0; k < nombre; ++k) {
        int fd;
        std::memcpy(&fd, CMSG_DATA(c) + k * sizeof(int), sizeof fd);
        ::close(fd);
      }
    }
    vide = true;
    return true;
  }
  std::memcpy(fds, CMSG_DATA(c), sizeof fds);
  return true;
}

[[noreturn]] void vivre_atelier() {
  ::unsetenv(kMarque);
  // Rien de l'appelant n'y reste ouvert : un tube qu'il croit fermé le
  // serait ici encore.
  fermer_au_dela(kVoie + 1);
  if (::pipe2(g_reveil, O_CLOEXEC | O_NONBLOCK) != 0) ::_exit(1);
  struct sigaction action {};
  action.sa_handler = enfant_fini;
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  const char pret = 'P';
  if (::send(kVoie, &pret, 1, MSG_NOSIGNAL) != 1) ::_exit(0);

  std::map<pid_t, EnfantSuivi> enfants;
  bool ouverte = true;
  while (ouverte || !enfants.empty()) {
    std::vector<pollfd> attentes;
    attentes.push_back({g_reveil[0], POLLIN, 0});
    if (ouverte) attentes.push_back({kVoie, POLLIN, 0});
    std::vector<pid_t> ordre;
    for (const auto& [pid, e] : enfants) {
      if (e.suivi < 0) continue;
      attentes.push_back({e.suivi, POLLIN, 0});
      ordre.push_back(pid);
    }
    if (::poll(attentes.data(), attentes.size(), -1) < 0 && errno != EINTR) ::_exit(1);

    if (attentes[0].revents != 0) {
      char tampon[64];
      while (::read(g_reveil[0], tampon, sizeof tampon) > 0) {
      }
    }
    // Les enfants finis : leur fin part vers l'appelant qui les attend.
    while (true) {
      int statut = 0;
      rusage usage{};
      const pid_t fini = ::wait4(-1, &statut, WNOHANG, &usage);
      if (fini <= 0) break;
      const auto it = enfants.find(fini);
      if (it == enfants.end()) continue;
      if (it->second.suivi >= 0) {
        const auto us = [](const timeval& t) { return std::int64_t{t.tv_sec} * 1000000 + t.tv_usec; };
        const FinTransmise fin{statut, us(usage.ru_utime) + us(usage.ru_stime)};
        (void)::send(it->second.suivi, &fin, sizeof fin, MSG_NOSIGNAL);
        ::close(it->second.suivi);
      }
      enfants.erase(it);
    }
    // Une voie de suivi fermée par l'appelant : l'enfant n'est plus attendu.
    const std::size_t premier_suivi = ouverte ? 2 : 1;
    for (std::size_t k = 0; k < ordre.size(); ++k) {
      if (attentes[premier_suivi + k].revents == 0) continue;
      const auto it = enfants.find(ordre[k]);
      if (it == enfants.end() || it->second.suivi < 0) continue;
      ::kill(it->first, SIGKILL);
      ::close(it->second.suivi);
      it->second.suivi = -1;
    }
    if (!ouverte || attentes[1].revents == 0) continue;
    Demande demande;
    int fds[3] = {-1, -1, -1};
    bool vide = false;
    if (!recevoir(demande, fds, vide)) {
      // L'appelant est parti : ses enfants n'ont plus personne à qui rendre.
      ouverte = false;
      for (auto& [pid, e] : enfants) {
        ::kill(pid, SIGKILL);
        fermer(e.suivi);
      }
      continue;
    }
    if (vide) continue;
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::dup2(fds[0], kEntreeEnfant) < 0 || ::dup2(fds[1], kTubeEnfant) < 0) ::_exit(1);
      fermer_au_dela(kTubeEnfant + 1);
      vivre_enfant_de_l_atelier(demande);
    }
    ::close(fds[0]);
    ::close(fds[1]);
    if (pid < 0) {
      // Sans enfant, le tube est fermé et la voie aussi : l'appelant lit
      // une fin inconnue.
      ::close(fds[2]);
      continue;
    }
    enfants[pid].suivi = fds[2];
  }
  ::_exit(0);
}

// La voie qu'un vrai lancement de l'atelier reçoit : une prise locale par paquets.
bool voie_recue() {
  int type = 0;
  socklen_t longueur = sizeof type;
  return ::getsockopt(kVoie, SOL_SOCKET, SO_TYPE, &type, &longueur) == 0 && type == SOCK_SEQPACKET;
}

// Un lancement de l'exécutable marqué devient l'atelier avant même `main`.
// La marque posée à la main (autre valeur, ou sans la voie) ne fait pas
// sortir le programme sans un mot : elle est dite, oubliée, et il démarre.
[[gnu::constructor]] void entrer_dans_l_atelier() {
  const char* marque = std::getenv(kMarque);
  if (marque == nullptr || *marque == '\0') return;
  if (std::strcmp(marque, "3") == 0 && voie_recue()) vivre_atelier();
  const std::string avis = std::string("La variable ") + kMarque + " (« " + marque +
                           " ») est réservée au programme lui-même ; elle est ignorée et le programme démarre "
                           "normalement.\n";
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, avis.data(), avis.size());
  ::unsetenv(kMarque);
}

// ---- Chez l'appelant -----------------------------------------------------

struct Voie {
  int fd = -1;
  std::uint64_t generation = 0;
};

class Atelier {
 public:
  // La voie vers l'atelier, né au besoin ; fd -1 s'il ne peut pas servir.
  Voie voie() {
    std::lock_guard garde(mutex_);
    if (voie_ < 0 && !indisponible_) naitre();
    return {voie_, generation_};
  }

  // L'atelier de cette génération ne répond plus : il renaîtra une fois au
  // plus. Sa voie reste ouverte (fermée seulement pour l'échange) : un autre
  // fil qui la tient encore n'écrit pas sur un descripteur réattribué.
  void perdue(std::uint64_t generation) {
    std::lock_guard garde(mutex_);
    if (generation != generation_ || voie_ < 0) return;
    ::shutdown(voie_, SHUT_RDWR);
    voie_ = -1;
    ramasser();
    ++generation_;
    if (++renaissances_ > 1) indisponible_ = true;
  }

 private:
  void ramasser() {
    if (pid_ > 0) {
      int statut = 0;
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &statut, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
  }

  void naitre() {
    int paire[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, paire) != 0) {
      indisponible_ = true;
      return;
    }
    std::vector<std::string> variables;
    const std::size_t longueur = std::strlen(kMarque);
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      if (std::strncmp(*e, kMarque, longueur) == 0 && (*e)[longueur] == '=') continue;
      variables.emplace_back(*e);
    }
    variables.push_back(std::string(kMarque) + "=3");
    std::vector<char*> envp;
    for (std::string& v : variables) envp.push_back(v.data());
    envp.push_back(nullptr);
    char nom[] = "pseudo-atelier";
    char* argv[] = {nom, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, paire[1], kVoie);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // L'atelier naît sans les signaux que bloquait le fil appelant, et avec
    // leur conduite par défaut : ses enfants la reçoivent de lui.
    posix_spawnattr_t attributs;
    posix_spawnattr_init(&attributs);
    sigset_t aucun;
    sigset_t tous;
    ::sigemptyset(&aucun);
    ::sigfillset(&tous);
    posix_spawnattr_setsigmask(&attributs, &aucun);
    posix_spawnattr_setsigdefault(&attributs, &tous);
    posix_spawnattr_setflags(&attributs, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int e = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributs, argv, envp.data());
    posix_spawnattr_destroy(&attributs);
    posix_spawn_file_actions_destroy(&actions);
    ::close(paire[1]);
    if (e != 0) {
      ::close(paire[0]);
      indisponible_ = true;
      return;
    }
    pid_ = pid;
    // L'atelier dit qu'il est prêt ; un exécutable qui ne le devient pas
    // laisse les enfants naître de l'appelant.
    pollfd p{paire[0], POLLIN, 0};
    char pret = 0;
    const bool ok = ::poll(&p, 1, 20000) == 1 && ::recv(paire[0], &pret, 1, 0) == 1 && pret == 'P';
    if (!ok) {
      ::close(paire[0]);
      ramasser();
      indisponible_ = true;
      return;
    }
    voie_ = paire[0];
  }

  std::mutex mutex_;
  int voie_ = -1;
  pid_t pid_ = -1;
  std::uint64_t generation_ = 0;
  int renaissances_ = 0;
  bool indisponible_ = false;
};

Atelier& atelier() {
  static Atelier* a = new Atelier();
  return *a;
}

// Vrai quand la demande est partie ; `morte` dit si l'atelier est perdu.
bool envoyer(int voie, const Demande& demande, const int (&fds)[3], bool& morte) {
  iovec iov{const_cast<Demande*>(&demande), sizeof demande};
  alignas(cmsghdr) char controle[CMSG_SPACE(3 * sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = controle;
  msg.msg_controllen = sizeof controle;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(3 * sizeof(int));
  std::memcpy(CMSG_DATA(c), fds, sizeof fds);
  morte = false;
  while (true) {
    const ssize_t n = ::sendmsg(voie, &msg, MSG_NOSIGNAL);
    if (n == static_cast<ssize_t>(sizeof demande)) return true;
    if (n < 0 && errno == EINTR) continue;
    morte = n < 0 && (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN);
    return false;
  }
}

// Le travail, s'il est une fonction de l'exécutable principal.
std::optional<std::int64_t> ecart_de(Travail travail) {
  Dl_info ici{};
  Dl_info la{};
  if (::dladdr(reinterpret_cast<void*>(&repere), &ici) == 0 ||
      ::dladdr(reinterpret_cast<void*>(travail), &la) == 0 || ici.dli_fbase != la.dli_fbase) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(travail) -
                                   reinterpret_cast<std::intptr_t>(&repere));
}

}  // namespace

void vivre_enfant(int fd, const std::function<Resultat<std::string>()>& travail, std::chrono::seconds calcul) {
  // Né d'un fil qui bloquait des signaux (ceux d'une boucle d'événements),
  // l'enfant ne les garde pas : sa borne de calcul et sa fin en dépendent.
  sigset_t aucun;
  ::sigemptyset(&aucun);
  ::sigprocmask(SIG_SETMASK, &aucun, nullptr);
  borner_memoire_enfant();
  borner_calcul_enfant(calcul);
  const Resultat<std::string> r = travail();
  const char genre = r ? 'T' : 'E';
  const std::string& charge = r ? *r : r.error().detail;
  const std::uint64_t taille = charge.size();
  char entete[9];
  entete[0] = genre;
  std::memcpy(entete + 1, &taille, sizeof taille);
  const bool ok = fichiers::ecrire_tout(fd, std::string_view(entete, sizeof entete)) == 0 &&
                  fichiers::ecrire_tout(fd, charge) == 0;
  ::close(fd);
  ::_exit(ok ? 0 : 1);
}

std::optional<Enfant> lancer(Travail travail, std::string_view entree, std::uint64_t parametre,
                             std::chrono::seconds calcul) {
  const auto ecart = ecart_de(travail);
  if (!ecart) return std::nullopt;
  const int memoire = ::memfd_create("entree", MFD_CLOEXEC);
  if (memoire < 0) return std::nullopt;
  if (fichiers::ecrire_tout(memoire, entree) != 0) {
    ::close(memoire);
    return std::nullopt;
  }
  const Demande demande{*ecart, parametre, static_cast<std::int64_t>(calcul.count()), entree.size()};
  // Une seconde tentative si l'atelier est mort depuis le dernier appel.
  for (int essai = 0; essai < 2; ++essai) {
    const Voie voie = atelier().voie();
    if (voie.fd < 0) break;
    int tube[2];
    int suivi[2];
    if (::pipe2(tube, O_CLOEXEC) != 0) break;
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, suivi) != 0) {
      ::close(tube[0]);
      ::close(tube[1]);
      break;
    }
    const int fds[3] = {memoire, tube[1], suivi[1]};
    bool morte = false;
    const bool parti = envoyer(voie.fd, demande, fds, morte);
    ::close(tube[1]);
    ::close(suivi[1]);
    if (parti) {
      ::close(memoire);
      return Enfant{tube[0], suivi[0]};
    }
    ::close(tube[0]);
    ::close(suivi[0]);
    if (!morte) break;
    atelier().perdue(voie.generation);
  }
  ::close(memoire);
  return std::nullopt;
}

std::optional<Fin> attendre(Enfant& enfant, std::chrono::steady_clock::time_point echeance) {
  std::optional<Fin> fin;
  while (enfant.suivi >= 0) {
    const auto reste =
        std::chrono::duration_cast<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now()).count();
    pollfd p{enfant.suivi, POLLIN, 0};
    const int pret = ::poll(&p, 1, static_cast<int>(std::max<long long>(reste, 0)));
    if (pret < 0 && errno == EINTR) continue;
    if (pret <= 0) break;
    FinTransmise recue;
    const ssize_t n = ::recv(enfant.suivi, &recue, sizeof recue, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof recue)) fin = Fin{recue.statut, std::chrono::microseconds{recue.calcul_us}};
    break;
  }
  fermer(enfant.suivi);
  fermer(enfant.resultat);
  return fin;
}

void abandonner(Enfant& enfant) {
  fermer(enfant.suivi);
  fermer(enfant.resultat);
}

}  // namespace pseudonymisation::ingestion::atelier

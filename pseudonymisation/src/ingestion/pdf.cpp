#include "ingestion/pdf.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "ingestion/plafond.hpp"

namespace pseudonymisation::ingestion {

namespace {

// Mémoire permise à l'enfant au-delà de ce que le processus occupe déjà.
constexpr std::uint64_t kMemoireEnfant = 4ull << 30;

bool ecrire_tout(int fd, const char* donnees, std::size_t taille) {
  while (taille > 0) {
    const ssize_t n = ::write(fd, donnees, taille);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    donnees += n;
    taille -= static_cast<std::size_t>(n);
  }
  return true;
}

void borner_memoire_enfant() {
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer réserve un espace d'adressage immense : pas de borne.
#else
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return;
  unsigned long long pages = 0;
  const int lus = std::fscanf(f, "%llu", &pages);
  std::fclose(f);
  if (lus != 1) return;
  const std::uint64_t actuelle = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  rlimit limite{};
  limite.rlim_cur = limite.rlim_max = static_cast<rlim_t>(actuelle + kMemoireEnfant);
  ::setrlimit(RLIMIT_AS, &limite);
#endif
}

// Sortie de l'enfant qui a usé sa borne de calcul (sans vidage de mémoire).
constexpr int kSortieCalculEpuise = 124;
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

[[noreturn]] void vivre_enfant(int fd, const std::function<Resultat<std::string>()>& travail,
                               std::chrono::seconds calcul) {
  borner_memoire_enfant();
  borner_calcul_enfant(calcul);
  const Resultat<std::string> r = travail();
  const char genre = r ? 'T' : 'E';
  const std::string& charge = r ? *r : r.error().detail;
  const std::uint64_t taille = charge.size();
  char entete[9];
  entete[0] = genre;
  std::memcpy(entete + 1, &taille, sizeof taille);
  const bool ok = ecrire_tout(fd, entete, sizeof entete) && ecrire_tout(fd, charge.data(), charge.size());
  ::close(fd);
  ::_exit(ok ? 0 : 1);
}

void ignorer_message_poppler(const std::string&, void*) {}

Resultat<std::string> extraire_avec_poppler(std::string_view octets) {
  poppler::set_debug_error_function(ignorer_message_poppler, nullptr);
  if (octets.size() > static_cast<std::size_t>(INT_MAX))
    return echec(Erreur::lecture_source("PDF : fichier trop grand pour l'extracteur"));
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(octets.data(), static_cast<int>(octets.size())));
  if (!doc) return echec(Erreur::lecture_source("PDF : structure illisible ou endommagée"));
  if (doc->is_locked()) return echec(Erreur::lecture_source("PDF : document protégé par un mot de passe"));
  std::string texte;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text(poppler::rectf(), poppler::page::non_raw_non_physical_layout).to_utf8();
    // Une page suit la précédente à la ligne, sans ligne blanche : un
    // paragraphe, un nom ou un numéro coupés par la fin de page restent d'un
    // tenant.
    while (!texte.empty() && (texte.back() == '\n' || texte.back() == '\f')) texte.pop_back();
    if (!texte.empty()) texte += '\n';
    texte.append(utf8.data(), utf8.size());
    if (texte.size() > PLAFOND_OCTETS)
      return echec(Erreur::lecture_source("PDF : plus de " + std::to_string(PLAFOND_OCTETS) +
                                          " octets décompressés — fichier refusé (bombe de décompression probable)"));
  }
  return texte;
}

}  // namespace

namespace {
thread_local std::function<bool()> arret_du_fil;
}  // namespace

PorteeArret::PorteeArret(std::function<bool()> arret) : precedent_(std::move(arret_du_fil)) {
  arret_du_fil = std::move(arret);
}

PorteeArret::~PorteeArret() { arret_du_fil = std::move(precedent_); }

bool arret_demande() { return arret_du_fil && arret_du_fil(); }

std::function<bool()> arret_du_fil_courant() { return arret_du_fil; }

Resultat<std::string> executer_isole(const std::function<Resultat<std::string>()>& travail,
                                     std::chrono::milliseconds delai, std::string_view interruption) {
  return executer_isole(travail, delai, interruption, std::chrono::seconds{0}, interruption);
}

Resultat<std::string> executer_isole(const std::function<Resultat<std::string>()>& travail,
                                     std::chrono::milliseconds delai, std::string_view interruption,
                                     std::chrono::seconds calcul, std::string_view trop_long) {
  const auto interrompu = [interruption] { return echec(Erreur::lecture_source(std::string(interruption))); };
  int tube[2];
  if (::pipe2(tube, O_CLOEXEC) != 0) return interrompu();
  const pid_t enfant = ::fork();
  if (enfant < 0) {
    ::close(tube[0]);
    ::close(tube[1]);
    return interrompu();
  }
  if (enfant == 0) {
    ::close(tube[0]);
    vivre_enfant(tube[1], travail, calcul);
  }
  ::close(tube[1]);

  const auto echeance = std::chrono::steady_clock::now() + delai;
  std::string recu;
  constexpr std::size_t kEntete = 9;
  const std::size_t maximum = kEntete + PLAFOND_OCTETS;
  bool complet = false;
  bool abandon = false;
  bool arrete = false;
  char tampon[1 << 16];
  // L'attente se coupe en dixièmes de seconde pour lire l'arrêt demandé.
  constexpr long long kPasArret = 100;
  while (true) {
    const auto reste = std::chrono::duration_cast<std::chrono::milliseconds>(echeance - std::chrono::steady_clock::now());
    if (reste.count() <= 0) {
      abandon = true;
      break;
    }
    if (arret_demande()) {
      abandon = arrete = true;
      break;
    }
    pollfd p{tube[0], POLLIN, 0};
    const int pret = ::poll(&p, 1, static_cast<int>(std::min<long long>(reste.count(), kPasArret)));
    if (pret < 0) {
      if (errno == EINTR) continue;
      abandon = true;
      break;
    }
    if (pret == 0) continue;
    const ssize_t n = ::read(tube[0], tampon, sizeof tampon);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      abandon = true;
      break;
    }
    if (n == 0) {
      complet = true;
      break;
    }
    if (recu.size() + static_cast<std::size_t>(n) > maximum) {
      abandon = true;
      break;
    }
    recu.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(tube[0]);
  if (abandon) ::kill(enfant, SIGKILL);
  int statut = 0;
  rusage usage{};
  while (::wait4(enfant, &statut, 0, &usage) < 0 && errno == EINTR) {
  }
  // Sorti par `calcul_epuise`, ou tué par la borne dure après avoir usé
  // l'essentiel de sa borne (le noyau et `wait4` ne comptent pas tout à
  // fait de même) : c'est la borne de calcul qui l'a arrêté.
  const auto duree = [](const timeval& t) { return std::chrono::seconds{t.tv_sec} + std::chrono::microseconds{t.tv_usec}; };
  const auto use = duree(usage.ru_utime) + duree(usage.ru_stime);
  const bool sortie_de_calcul = WIFEXITED(statut) && WEXITSTATUS(statut) == kSortieCalculEpuise;
  const bool tue_apres_calcul = WIFSIGNALED(statut) && use * 10 >= calcul * 9;
  if (arrete) return echec(Erreur::lecture_source("lecture interrompue : arrêt demandé."));
  if (calcul.count() > 0 && !abandon && (sortie_de_calcul || tue_apres_calcul))
    return echec(Erreur::lecture_source(std::string(trop_long)));
  if (abandon || !complet || !WIFEXITED(statut) || WEXITSTATUS(statut) != 0 || recu.size() < kEntete)
    return interrompu();
  std::uint64_t taille = 0;
  std::memcpy(&taille, recu.data() + 1, sizeof taille);
  if (taille != recu.size() - kEntete) return interrompu();
  const char genre = recu[0];
  recu.erase(0, kEntete);
  if (genre == 'T') return recu;
  if (genre == 'E') return echec(Erreur::lecture_source(std::move(recu)));
  return interrompu();
}

Resultat<std::string> texte_depuis_pdf(std::string_view octets) {
  const std::size_t zone = std::min(octets.size(), ZONE_ENTETE_PDF + 4);
  if (octets.substr(0, zone).find("%PDF-") == std::string_view::npos)
    return echec(Erreur::lecture_source("fichier qui n'est pas un PDF (en-tête %PDF- absent)"));
  return executer_isole([octets] { return extraire_avec_poppler(octets); }, DELAI_EXTRACTION_PDF);
}

}  // namespace pseudonymisation::ingestion

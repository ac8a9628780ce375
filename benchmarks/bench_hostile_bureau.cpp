// Formes hostiles des documents bureautiques et des conteneurs, chacune à
// 1, 4 et 16 Mo (ou jusqu'au plafond), avec « --plafond » à 128 Mio aussi.
// Pour chaque forme : l'issue (refus en français ou texte juste), les
// secondes et le pic de mémoire ajouté par la lecture. Chaque lecture se
// fait dans un processus enfant, sous 4 Gio d'espace d'adressage et 300 s
// au plus : une forme qui panne, s'emballe ou traîne le dit au lieu
// d'emporter la machine. Les générateurs sont ceux des essais.
#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "correspondance/conteneurs.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/plafond.hpp"
#include "mesure_memoire.hpp"
#include "soutien/formes_hostiles.hpp"

namespace {

using namespace pseudonymisation;
using modele::FormatSource;
namespace h = essais::hostile;
namespace fs = std::filesystem;

constexpr std::size_t kMo = 1'000'000;
constexpr rlim_t kEspaceMax = rlim_t{4} << 30;
constexpr unsigned kSecondesMax = 300;

struct Mesure {
  char issue[240] = {};
  double secondes = 0;
  double processeur = 0;  // utilisateur et système : varie moins que `secondes` sur une machine chargée
  double pic_mio = 0;
};

double secondes_de_processeur() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  const auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// Issue lisible : le refus, ou le début du texte et sa longueur.
std::string decrire(const Resultat<modele::ExtraitSegmente>& r) {
  if (!r) return "refus : " + r.error().detail;
  std::string debut = r->texte.substr(0, 40);
  for (char& c : debut)
    if (c == '\n') c = ' ';
  return "texte de " + std::to_string(r->texte.size()) + " octets : « " + debut + " »";
}

// Lance `lecture` dans un enfant borné et rapporte ce qu'il a vu.
Mesure mesurer(const std::function<std::string()>& lecture) {
  int tube[2];
  Mesure m;
  if (::pipe(tube) != 0) return m;
  const pid_t p = ::fork();
  if (p == 0) {
    ::close(tube[0]);
    rlimit limite{kEspaceMax, kEspaceMax};
    ::setrlimit(RLIMIT_AS, &limite);
    ::alarm(kSecondesMax);
    // Le tas hérité du parent garde des pages libres déjà résidentes : les
    // rendre d'abord, sinon la lecture les réemploierait sans que le pic bouge.
    ::malloc_trim(0);
    banc::remettre_pic();
    const double avant = static_cast<double>(banc::statut_kio("VmRSS"));
    const auto debut = std::chrono::steady_clock::now();
    const double processeur_avant = secondes_de_processeur();
    std::string issue;
    try {
      issue = lecture();
    } catch (const std::bad_alloc&) {
      issue = "PANNE : std::bad_alloc a traversé le lecteur";
    } catch (const std::exception& e) {
      issue = std::string("PANNE : exception ") + e.what();
    }
    Mesure r;
    r.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    r.processeur = secondes_de_processeur() - processeur_avant;
    r.pic_mio = (static_cast<double>(banc::statut_kio("VmHWM")) - avant) / 1024.0;
    std::snprintf(r.issue, sizeof r.issue, "%s", issue.c_str());
    (void)!::write(tube[1], &r, sizeof r);
    ::_exit(0);
  }
  ::close(tube[1]);
  const auto debut = std::chrono::steady_clock::now();
  const ssize_t lu = ::read(tube[0], &m, sizeof m);
  ::close(tube[0]);
  int etat = 0;
  ::waitpid(p, &etat, 0);
  if (lu != static_cast<ssize_t>(sizeof m)) {
    m = Mesure{};
    m.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
    if (WIFSIGNALED(etat) && WTERMSIG(etat) == SIGALRM)
      std::snprintf(m.issue, sizeof m.issue, "DÉLAI : plus de %u s", kSecondesMax);
    else if (WIFSIGNALED(etat))
      std::snprintf(m.issue, sizeof m.issue, "PANNE : signal %d (%s)", WTERMSIG(etat), strsignal(WTERMSIG(etat)));
    else
      std::snprintf(m.issue, sizeof m.issue, "PANNE : fin sans rapport (code %d)", WEXITSTATUS(etat));
  }
  return m;
}

struct Forme {
  const char* nom;
  FormatSource format;
  std::function<std::string(std::size_t)> generer;  // d'après la taille visée du XML
};

std::vector<Forme> formes() {
  return {
      {"xlsx : une chaîne partagée de 1 Mio dans chaque cellule", FormatSource::xlsx,
       [](std::size_t t) { return h::xlsx_chaine_repetee(1 << 20, t / 40); }},
      {"xlsx : une cellule par ligne en colonne XFD", FormatSource::xlsx,
       [](std::size_t t) { return h::xlsx_colonne_xfd(t / 45); }},
      {"xlsx : chaînes partagées vides « <si/> »", FormatSource::xlsx,
       [](std::size_t t) { return h::xlsx_chaines_vides(t / 5); }},
      {"pptx : diapositives annonçant 2 Go chacune (65000 au plus)", FormatSource::pptx,
       [](std::size_t t) { return h::pptx_tailles_annoncees(std::min<std::size_t>(t / 130, 65000), 2000000000u); }},
      {"pptx : petites diapositives nombreuses", FormatSource::pptx,
       [](std::size_t t) { return h::pptx_diapositives(t / 130); }},
      {"docx : 50 000 déclarations xmlns au plus, puis des paragraphes", FormatSource::docx,
       [](std::size_t t) {
         const std::size_t declarations = std::min<std::size_t>(50000, t / 2 / 16);
         return h::docx_xmlns(declarations, (t - declarations * 16) / 42);
       }},
      {"docx : membre plus grand que sa taille annoncée", FormatSource::docx,
       [](std::size_t t) { return h::docx_membre_plus_grand(t); }},
      {"xml : éléments frères", FormatSource::xml, [](std::size_t t) { return h::xml_elements(t / 10); }},
  };
}

void ligne(const char* forme, std::size_t taille, std::size_t fichier, const Mesure& m) {
  std::printf("%-62s %6.1f Mo  fichier %9zu o  %8.3f s  processeur %8.3f s  pic %8.1f Mio  %s\n", forme,
              static_cast<double>(taille) / kMo, fichier, m.secondes, m.processeur, m.pic_mio, m.issue);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> tailles = {1 * kMo, 4 * kMo, 16 * kMo};
  if (argc > 1 && std::string_view(argv[1]) == "--plafond") tailles.push_back(ingestion::PLAFOND_OCTETS);
  for (const Forme& f : formes()) {
    for (const std::size_t t : tailles) {
      const std::string octets = f.generer(t);
      const Mesure m = mesurer([&] { return decrire(ingestion::extraire_octets(octets, f.format)); });
      ligne(f.nom, t, octets.size(), m);
    }
  }

  // Conteneurs : un secret au-delà de 256 Mio (fichier creux), refusé avant
  // lecture ; des secrets ordinaires de 1, 4 et 16 Mo relus sous phrase.
  const fs::path dossier = fs::temp_directory_path() / ("bench-hostile-" + std::to_string(::getpid()));
  fs::create_directories(dossier);
  const std::string phrase = "cheval correct agrafe pile";
  for (const std::size_t t : {1 * kMo, 4 * kMo, 16 * kMo}) {
    const fs::path p = dossier / "paires.chiffree";
    if (!correspondance::sauvegarder_octets_avec_phrase(p, std::string(t, 'x'), phrase)) return 1;
    const Mesure m = mesurer([&] {
      auto r = correspondance::charger_octets_avec_phrase(p, phrase);
      return r ? "secret relu, " + std::to_string(r->size()) + " octets" : "refus : " + r.error().detail;
    });
    ligne("secret à phrase ordinaire", t, fs::file_size(p), m);
  }
  {
    const fs::path p = dossier / "enorme.chiffree";
    std::ofstream(p, std::ios::binary) << "JQSECRET";
    const std::size_t taille = (std::size_t{256} << 20) + 1;
    fs::resize_file(p, taille);
    for (const bool table : {false, true}) {
      const Mesure m = mesurer([&] {
        if (table) {
          auto r = correspondance::charger_table_avec_phrase(p, phrase);
          return r ? std::string("table lue") : "refus : " + r.error().detail;
        }
        auto r = correspondance::charger_octets_avec_phrase(p, phrase);
        return r ? std::string("secret lu") : "refus : " + r.error().detail;
      });
      ligne(table ? "table : fichier creux de 256 Mio + 1" : "secret : fichier creux de 256 Mio + 1", taille, taille,
            m);
    }
  }
  fs::remove_all(dossier);
  return 0;
}

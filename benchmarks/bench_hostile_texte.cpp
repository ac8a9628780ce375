// Fichiers piégés des formats de texte : chaque forme est engendrée en
// mémoire à 1, 4 et 16 Mo (ou à la taille qui fait sens pour elle), lue dans
// un processus enfant, et le banc imprime l'issue (refus en français, ou
// texte vérifié), les secondes (écoulées, et de processeur) et le pic de
// mémoire de l'enfant et de l'analyseur qu'il isole (source comprise). `--plafond` ajoute la taille du plafond des sources (128 Mio).
// Rien n'est écrit sur disque.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "gazetteer.hpp"
#include "ingestion/extraction.hpp"
#include "ingestion/plafond.hpp"
#include "json.hpp"
#include "saisie.hpp"

namespace {

using namespace pseudonymisation;
using modele::FormatSource;

struct Issue {
  bool attendue = false;  // refus en français ou texte correct
  std::string quoi;       // le refus, ou un résumé du texte
};

struct Forme {
  const char* nom;
  std::function<std::string(std::size_t)> engendrer;  // taille visée en octets → source
  std::function<Issue(const std::string&)> lire;
};

std::string repeter(std::string_view motif, std::size_t taille) {
  std::string s;
  s.reserve(taille + motif.size());
  while (s.size() + motif.size() <= taille) s += motif;
  return s;
}

bool est_refus_francais(const Erreur& e) {
  const std::string& d = e.detail;
  return d.find("refus") != std::string::npos || d.find("NUL") != std::string::npos ||
         d.find("interdit") != std::string::npos || d.find("trailing") != std::string::npos;
}

// Extraction par le point d'entrée ; `verifier` juge un texte rendu.
std::function<Issue(const std::string&)> extraire(FormatSource format,
                                                  std::function<bool(const modele::ExtraitSegmente&)> verifier) {
  return [format, verifier](const std::string& octets) -> Issue {
    auto r = ingestion::extraire_octets(octets, format);
    if (!r) return {est_refus_francais(r.error()), "refus : " + r.error().detail};
    const bool bon = verifier(*r);
    return {bon, (bon ? "texte correct, " : "TEXTE FAUX, ") + std::to_string(r->texte.size()) + " octets, " +
                     std::to_string(r->segments.size()) + " segments"};
  };
}

// Attendu : le refus, jamais un texte.
std::function<Issue(const std::string&)> refus_attendu(FormatSource format) {
  return [format](const std::string& octets) -> Issue {
    auto r = ingestion::extraire_octets(octets, format);
    if (!r) return {est_refus_francais(r.error()), "refus : " + r.error().detail};
    return {false, "ACCEPTÉ, " + std::to_string(r->texte.size()) + " octets"};
  };
}

std::vector<Forme> formes() {
  std::vector<Forme> f;
  f.push_back({"html : attributs sur une balise",
               [](std::size_t n) {
                 std::string s = "<p";
                 for (std::size_t i = 0; s.size() + 16 < n; ++i) s += " a" + std::to_string(i) + "=v";
                 return s + ">Jean Dupont</p>";
               },
               extraire(FormatSource::html, [](const auto& e) { return e.texte == "Jean Dupont"; })});
  f.push_back({"html : noscript autour de div",
               [](std::size_t n) { return "<noscript>" + repeter("<div>", n) + "x"; },
               refus_attendu(FormatSource::html)});
  f.push_back({"html : <br> en masse", [](std::size_t n) { return "<p>x" + repeter("<br>", n); },
               [](const std::string& o) -> Issue {
                 auto r = ingestion::extraire_octets(o, FormatSource::html);
                 if (!r) return {est_refus_francais(r.error()), "refus : " + r.error().detail};
                 return {r->texte == "x", "texte correct, " + std::to_string(r->texte.size()) + " octets"};
               }});
  f.push_back({"html : tableau plat", [](std::size_t n) { return "<table>" + repeter("<tr><td>Jean<td>Dupont", n); },
               extraire(FormatSource::html, [](const auto& e) { return e.texte.starts_with("Jean\n\nDupont\n\nJean"); })});
  f.push_back({"html : gabarit plat", [](std::size_t n) { return "<template>" + repeter("<tr><td>x", n) + "</template>y"; },
               extraire(FormatSource::html, [](const auto& e) { return e.texte == "y"; })});
  // Formatage rouvert que la passe préalable ne voit pas : une pile de 2 000
  // « b » que chaque fermante parcourt ; seule la borne de calcul de
  // l'analyseur la tient en temps linéaire.
  f.push_back({"html : formatage rouvert, fermantes",
               [](std::size_t n) {
                 std::string s;
                 for (int i = 0; i < 2000; ++i) s += "<p><b x=" + std::to_string(i) + "></p>";
                 s += "<p>Jean";
                 return s + repeter("</td>", n - s.size());
               },
               extraire(FormatSource::html, [](const auto& e) { return e.texte.starts_with("Jean"); })});
  f.push_back({"html : texte d'en-tête",
               [](std::size_t n) { return "<head>Rapport</head><body>" + repeter("<p>Jean Dupont</p>", n); },
               extraire(FormatSource::html, [](const auto& e) { return e.texte.starts_with("Rapport\n\nJean Dupont"); })});
  f.push_back({"md : crochets ouvrants", [](std::size_t n) { return std::string(n, '[') + " Jean"; },
               extraire(FormatSource::md, [](const auto& e) { return e.texte.ends_with("[[ Jean"); })});
  f.push_back({"txt : crochets ouvrants (témoin)", [](std::size_t n) { return std::string(n, '[') + " Jean"; },
               extraire(FormatSource::txt, [](const auto& e) { return e.texte.ends_with("[[ Jean"); })});
  f.push_back({"csv : cellules d'un caractère",
               [](std::size_t n) { return "a;b;c;d;e;f;g;h\n" + repeter("x;y;z;x;y;z;x;y\n", n); },
               [](const std::string& o) -> Issue {
                 auto r = ingestion::extraire_octets(o, FormatSource::csv);
                 if (!r) return {est_refus_francais(r.error()), "refus : " + r.error().detail};
                 const bool bon = r->texte.size() <= ingestion::PLAFOND_OCTETS && r->texte.starts_with("a : x\nb : y");
                 return {bon, (bon ? "texte correct, " : "TEXTE FAUX, ") + std::to_string(r->texte.size()) +
                                  " octets, " + std::to_string(r->segments.size()) + " segments"};
               }});
  f.push_back({"csv : long en-tête sur 3000 lignes",
               [](std::size_t n) {
                 // Les 12 000 lignes prennent 48 000 octets : le tout reste sous la taille visée.
                 return std::string(n > 60000 ? n - 60000 : 1, 'N') + ";Ville\n" + repeter("x;y\n", 12000);
               },
               refus_attendu(FormatSource::csv)});
  f.push_back({"rtf : replis et groupes",
               [](std::size_t n) { return "{\\rtf1 " + repeter("\\uc3\\u233{\\b Jean} Dupont ", n) + "}"; },
               extraire(FormatSource::rtf, [](const auto& e) { return e.texte.starts_with("éJean Dupont éJean"); })});
  f.push_back({"rtf : NUL échappé en fin",
               [](std::size_t n) { return "{\\rtf1 " + repeter("Jean Dupont ", n) + "\\'00}"; },
               refus_attendu(FormatSource::rtf)});
  f.push_back({"json : octets après un NUL",
               [](std::size_t n) { return "{\"a\":1}" + std::string(1, '\0') + repeter("{\"b\":2}", n); },
               [](const std::string& o) -> Issue {
                 auto r = json::analyser(o);
                 if (!r) return {r.error().find("trailing") != std::string::npos, "refus : " + r.error()};
                 return {false, "ACCEPTÉ"};
               }});
  f.push_back({"mentions : un mot très long",
               [](std::size_t n) { return std::string(n, 'a'); },
               [](const std::string& o) -> Issue {
                 namespace g = pseudonymisation::gazetteer;
                 static const auto gaz = g::Gazetteer::avec_seuils_et_brides(
                     {{"P1", {"Jean DUPONT", "Dupont"}, {}, modele::CategorieCorrespondance::Personne},
                      {"O1", {"Société Alpha"}, {}, modele::CategorieCorrespondance::Organisation}},
                     {}, {});
                 const auto m = gaz.chercher_mentions_interne(o);
                 return {m.empty(), std::to_string(m.size()) + " mention(s)"};
               }});
  f.push_back({"saisie : une forme très longue",
               [](std::size_t n) { return "P1;personne;" + repeter("Jean ", n) + "\n"; },
               [](const std::string& o) -> Issue {
                 auto r = saisie::lire_table_saisie(o);
                 if (!r) return {r.error().starts_with("forme trop longue"), "refus : " + r.error().substr(0, 60) + "…"};
                 return {false, "ACCEPTÉE"};
               }});
  return f;
}

struct Mesure {
  double secondes = 0;
  // Pics de l'enfant du banc et de ses propres enfants (l'analyseur isolé) :
  // leur somme borne la mémoire prise à la fois (pages partagées comptées deux fois).
  double pic_soi_mio = 0;
  double pic_enfants_mio = 0;
  bool attendue = false;
  char quoi[240] = {};
};

}  // namespace

// Arguments : `--plafond` ajoute la taille du plafond ; `--mo=N` (répétable)
// remplace les tailles par N Mo ; `--delai=S` tue une lecture après S
// secondes ; tout autre argument ne garde que les formes dont le nom le
// contient.
int main(int argc, char** argv) {
  std::vector<std::size_t> tailles = {1u << 20, 4u << 20, 16u << 20};
  std::vector<std::size_t> choisies;
  std::string filtre;
  unsigned delai = 0;
  bool plafond = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--plafond") == 0) plafond = true;
    else if (std::strncmp(argv[i], "--mo=", 5) == 0) choisies.push_back(std::strtoull(argv[i] + 5, nullptr, 10) << 20);
    else if (std::strncmp(argv[i], "--delai=", 8) == 0) delai = static_cast<unsigned>(std::atoi(argv[i] + 8));
    else filtre = argv[i];
  }
  if (!choisies.empty()) tailles = choisies;
  if (plafond) tailles.push_back(pseudonymisation::ingestion::PLAFOND_OCTETS - 64);
  // Le temps de processeur (utilisateur, système) de l'enfant et de ses
  // propres enfants varie moins que le temps écoulé sur une machine chargée.
  std::printf("%-38s %8s  %9s  %8s  %8s  %9s  %9s  %s\n", "forme", "taille", "secondes", "util s", "sys s", "pic Mio",
              "(enfant)", "issue");
  bool tout_attendu = true;
  for (const Forme& forme : formes()) {
    if (!filtre.empty() && std::string_view(forme.nom).find(filtre) == std::string_view::npos) continue;
    for (const std::size_t taille : tailles) {
      int tube[2];
      if (pipe(tube) != 0) return 2;
      const pid_t enfant = fork();
      if (enfant == 0) {
        close(tube[0]);
        const std::string source = forme.engendrer(taille);
        if (delai > 0) alarm(delai);
        Mesure m;
        const auto debut = std::chrono::steady_clock::now();
        const Issue issue = forme.lire(source);
        m.secondes = std::chrono::duration<double>(std::chrono::steady_clock::now() - debut).count();
        rusage soi{}, enfants{};
        getrusage(RUSAGE_SELF, &soi);
        getrusage(RUSAGE_CHILDREN, &enfants);
        m.pic_soi_mio = static_cast<double>(soi.ru_maxrss) / 1024.0;
        m.pic_enfants_mio = static_cast<double>(enfants.ru_maxrss) / 1024.0;
        m.attendue = issue.attendue;
        std::snprintf(m.quoi, sizeof m.quoi, "%s", issue.quoi.c_str());
        (void)!write(tube[1], &m, sizeof m);
        _exit(0);
      }
      close(tube[1]);
      Mesure m;
      const bool lue = read(tube[0], &m, sizeof m) == static_cast<ssize_t>(sizeof m);
      close(tube[0]);
      int statut = 0;
      rusage usage{};
      wait4(enfant, &statut, 0, &usage);
      if (!lue && WIFSIGNALED(statut) && WTERMSIG(statut) == SIGALRM)
        std::snprintf(m.quoi, sizeof m.quoi, "plus de %u s, arrêtée", delai);
      else if (!lue)
        std::snprintf(m.quoi, sizeof m.quoi, "PANNE de l'enfant (statut %d)", statut);
      tout_attendu = tout_attendu && lue && m.attendue;
      const auto en_secondes = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
      const double pic = lue ? m.pic_soi_mio + m.pic_enfants_mio : static_cast<double>(usage.ru_maxrss) / 1024.0;
      std::printf("%-38s %6zu Mo  %9.3f  %8.2f  %8.2f  %9.1f  %9.1f  %s%s\n", forme.nom, taille >> 20, m.secondes,
                  en_secondes(usage.ru_utime), en_secondes(usage.ru_stime), pic, m.pic_enfants_mio,
                  m.attendue ? "" : "INATTENDU : ", m.quoi);
      std::fflush(stdout);
    }
  }
  return tout_attendu ? 0 : 1;
}

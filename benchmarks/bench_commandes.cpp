// Les commandes de la page, de la liste à la restitution, sur un dossier
// engendré (200 pièces des dix formats, 50 Mo de texte, 1 000 identités),
// par le harnais des commandes sans fenêtre (`invoquer`, le même cadre que
// la coquille) : pour chaque commande, durée, temps de calcul (utilisateur et
// système, tous fils), débit, fils vivants au plus fort, pic de mémoire, octets
// écrits par le dépôt et Argon2id calculés ; pour le lot, le pic en multiple
// du texte. Les réserves de faux noms
// réalistes tiennent environ 400 personnes par dossier des copies, et
// chaque adresse électronique distincte y prend la sienne, comme chaque
// forme non résolue : le premier passage règle le mode codes, hors de
// portée de la page ; le second prend 200 identités (160 personnes, chacune
// avec son adresse, et 40 organisations) dans le mode réaliste des usagers.
// À 250, les 200 personnes et leurs 200 adresses épuisent la réserve.
//
// Les sites nommés sont tous remplacés ; chaque pause sur des résidus est
// tranchée « bruit », ligne par ligne, jusqu'à la fin du lot.
//
// bench_commandes [pièces [Mo [identités [realistes] [redemarrer]]]] : un
// seul passage, en mode codes sauf « realistes » ; « redemarrer » restitue
// après un nouveau lancement (dépôt relu du disque, mémoire du lot rendue).
// Sans lui, le rendu du moteur seul sur les mêmes copies se mesure à côté.
// « vidage=DOSSIER » y copie les fichiers rétablis (ni les copies numérotées,
// ni les fichiers chiffrés ou cachés).
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "generateur_dossier.hpp"
#include "mesure_memoire.hpp"
#include "pseudonymisation/src/correspondance/conteneurs.hpp"
#include "pseudonymisation/src/depseudonymisation.hpp"
#include "pseudonymisation/src/enveloppe/copie_retournee.hpp"
#include "pseudonymisation/src/parallele.hpp"
#include "pseudonymisation/src/remplacement/paires.hpp"
#include "pseudonymisation/src/sortie_locale.hpp"
#include "soutien/harnais.hpp"

namespace {

namespace fs = std::filesystem;
using banc::dossier::Identite;
using Json = pseudonymisation::json::Json;
using pseudonymisation::modele::ModeSubstituts;

struct Passage {
  std::size_t documents = 200;
  double mo = 50.0;
  std::size_t identites = 1000;
  ModeSubstituts mode = ModeSubstituts::Codes;
  // La restitution comme un nouveau lancement la ferait : session refaite,
  // dépôt relu du disque, mémoire libérée du lot rendue au système.
  bool redemarrer = false;
  // Où garder les fichiers rétablis, pour les comparer d'un commit à l'autre.
  std::optional<fs::path> vidage{};
};

std::uint64_t taille_du_dossier(const fs::path& dossier) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dossier, ec), fin; it != fin; it.increment(ec)) {
    if (it->is_regular_file(ec)) total += it->file_size(ec);
  }
  return total;
}

// Octets écrits par le processus (write_bytes de /proc/self/io).
std::uint64_t octets_ecrits() {
  std::FILE* f = std::fopen("/proc/self/io", "r");
  if (!f) return 0;
  char ligne[128];
  std::uint64_t n = 0;
  while (std::fgets(ligne, sizeof ligne, f)) {
    if (std::sscanf(ligne, "wchar: %lu", &n) == 1) break;
  }
  std::fclose(f);
  return n;
}

// Temps de calcul du processus, tous fils, utilisateur et système.
double secondes_de_calcul() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Les fils qu'une commande fait travailler : le sien, plus ceux qui vivent
// au-delà de ceux du départ, au plus fort, relevés toutes les 5 ms dans
// /proc/self/status par un fil à part, qui ne se compte pas.
class GuetteurDeFils {
 public:
  GuetteurDeFils()
      : depart_(banc::statut_kio("Threads")), fil_([this](std::stop_token arret) {
          while (!arret.stop_requested()) {
            const std::uint64_t n = banc::statut_kio("Threads");
            if (n > 0) {
              std::uint64_t vu = max_.load();
              while (n - 1 > vu && !max_.compare_exchange_weak(vu, n - 1)) {
              }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
          }
        }) {}
  std::uint64_t arreter() {
    fil_.request_stop();
    fil_.join();
    return max_.load() > depart_ ? max_.load() - depart_ + 1 : 1;
  }

 private:
  std::uint64_t depart_ = 0;
  std::atomic<std::uint64_t> max_{0};
  std::jthread fil_;
};

struct Mesure {
  std::string commande;
  double secondes = 0;
  double calcul = 0;  // secondes de calcul, tous fils
  double mo = 0;  // texte traité, pour le débit
  std::uint64_t pic_kio = 0;
  std::uint64_t depart_kio = 0;  // mémoire résidente au départ de la commande
  std::uint64_t depot = 0;    // octets du dépôt sur le disque après la commande, en plus
  std::uint64_t ecrits = 0;   // octets écrits par le processus
  std::uint64_t argon2 = 0;   // Argon2id calculés
  std::size_t appels = 0;
  std::uint64_t fils = 0;  // fils vivants au plus fort
};

class Chrono {
 public:
  Chrono(application::essais::Harnais& h, Mesure& m) : h_(h), m_(m) {
    banc::remettre_pic();
    if (m_.appels == 0) m_.depart_kio = banc::statut_kio("VmRSS");
    depot_ = taille_du_dossier(h_.donnees() / "depot");
    ecrits_ = octets_ecrits();
    argon2_ = pseudonymisation::correspondance::interne::derivations_calculees();
    calcul_ = secondes_de_calcul();
    debut_ = std::chrono::steady_clock::now();
  }
  ~Chrono() {
    m_.secondes += std::chrono::duration<double>(std::chrono::steady_clock::now() - debut_).count();
    m_.calcul += secondes_de_calcul() - calcul_;
    m_.fils = std::max(m_.fils, guetteur_.arreter());
    m_.pic_kio = std::max(m_.pic_kio, banc::statut_kio("VmHWM"));
    const std::uint64_t depot = taille_du_dossier(h_.donnees() / "depot");
    m_.depot += depot > depot_ ? depot - depot_ : 0;
    m_.ecrits += octets_ecrits() - ecrits_;
    m_.argon2 += pseudonymisation::correspondance::interne::derivations_calculees() - argon2_;
    ++m_.appels;
  }

 private:
  application::essais::Harnais& h_;
  Mesure& m_;
  std::uint64_t depot_ = 0, ecrits_ = 0, argon2_ = 0;
  double calcul_ = 0;
  GuetteurDeFils guetteur_;
  std::chrono::steady_clock::time_point debut_;
};

Json exiger(const std::expected<std::string, std::string>& reponse, const char* commande) {
  if (!reponse) {
    std::fprintf(stderr, "%s : %s\n", commande, reponse.error().c_str());
    std::exit(1);
  }
  return Json::parse(*reponse);
}

std::string liste_depuis(const std::vector<Identite>& ids) {
  Json entrees = Json::array();
  for (const Identite& id : ids) {
    Json e = Json::object();
    e["code"] = id.code;
    e["categorie"] = id.personne ? "personne" : "organisation";
    e["genre"] = "inconnu";
    e["formes"] = Json::array({id.forme});
    entrees.push_back(std::move(e));
  }
  Json corps = Json::object();
  corps["entrees"] = std::move(entrees);
  return corps.dump();
}

void imprimer(const Mesure& m) {
  std::printf("%-24s %4zu %9.2f %9.2f %5lu %9s %10.1f %10.1f %12.1f %12.1f %7lu\n", m.commande.c_str(), m.appels,
              m.secondes, m.calcul, static_cast<unsigned long>(m.fils),
              m.mo > 0 && m.secondes > 0 ? (std::to_string(m.mo / m.secondes).substr(0, 6)).c_str() : "—",
              static_cast<double>(m.pic_kio) / 1024.0, static_cast<double>(m.depart_kio) / 1024.0,
              static_cast<double>(m.depot) / 1e6, static_cast<double>(m.ecrits) / 1e6,
              static_cast<unsigned long>(m.argon2));
}

// Le rendu du moteur seul sur les mêmes copies, tous les fils : les paires
// rejouées du dépôt (distinctes), les deux arbres une fois, puis chaque
// copie lue, rendue et écrite dans `sortie`. Ce que la restitution par les
// commandes fait de plus (ouvrir le dossier des copies, nommer, ranger
// par numéro) se lit dans l'écart des deux durées.
void rendu_du_moteur(application::essais::Harnais& h, const fs::path& copies, const fs::path& sortie, Mesure& m) {
  namespace p = pseudonymisation;
  auto session = h.contexte().etat.verrouiller();
  const p::facade::TableValidee& table = *session->table_validee;
  std::vector<fs::path> documents;
  for (const auto& e : fs::directory_iterator(copies)) {
    const std::string ext = e.path().extension().string();
    if (e.is_regular_file() && (ext == ".docx" || ext == ".md")) documents.push_back(e.path());
  }
  std::ranges::sort(documents);
  fs::create_directories(sortie);
  Chrono c(h, m);
  p::remplacement::RejeuPaires rejeu(table.table());
  p::remplacement::PairesDistinctes paires;
  for (const auto& doc : session->depot->documents()) {
    auto texte = session->depot->texte_du_document(doc.id);
    auto carte = session->depot->carte_du_document(doc.id);
    if (texte && carte) paires.ajouter(rejeu.ajouter({std::move(*texte), std::move(*carte)}));
  }
  const p::depseudonymisation::RenduDuDossier rendu(table.table(), paires.distinctes());
  std::atomic<std::size_t> echecs{0};
  p::parallele::pour_chaque(documents.size(), p::parallele::fils_effectifs(0), [&](std::size_t i, std::size_t) {
    std::ifstream f(documents[i], std::ios::binary);
    const std::string octets((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto format = documents[i].extension() == ".md" ? p::modele::FormatSource::md : p::modele::FormatSource::docx;
    auto texte = p::enveloppe::texte_d_une_copie(octets, format);
    auto cible = p::sortie_locale::SortieLocale::pour_copie_protegee(sortie / documents[i].filename(), documents[i]);
    if (!texte || !cible || !rendu.rendre(*texte).ecrire(*cible)) ++echecs;
  });
  if (echecs > 0) std::fprintf(stderr, "rendu du moteur : %zu copie(s) non rendue(s)\n", echecs.load());
}

void passer(const Passage& p) {
  application::essais::OptionsHarnais options;
  options.mode = p.mode;
  application::essais::Harnais h(std::move(options));
  const fs::path sources = h.travail() / "sources";
  fs::create_directories(sources);
  const std::vector<Identite> ids = banc::dossier::identites(p.identites);
  const auto dossier =
      banc::dossier::engendrer_dossier(sources, p.documents, static_cast<std::uint64_t>(p.mo * 1e6), ids);
  const double mo_texte = static_cast<double>(dossier.octets_texte) / 1e6;
  std::printf("\n%zu pièces, %.1f Mo de texte (%.1f Mo de fichiers), %zu identités, %s\n", dossier.chemins.size(),
              mo_texte, static_cast<double>(dossier.octets_fichiers) / 1e6, ids.size(),
              p.mode == ModeSubstituts::Codes ? "mode codes" : "faux noms réalistes");
  std::printf("%-24s %4s %9s %9s %5s %9s %10s %10s %12s %12s %7s\n", "commande", "fois", "durée (s)", "calcul (s)",
              "fils", "Mo/s", "pic (Mio)", "départ", "dépôt (Mo)", "écrits (Mo)", "Argon2");

  const std::string chemin = Json(sources.string()).dump();
  std::vector<Mesure> mesures;
  {
    Mesure m{"zozuda_preparer"};
    {
      Chrono c(h, m);
      exiger(h.invoquer("zozuda_preparer", liste_depuis(ids)), "zozuda_preparer");
    }
    mesures.push_back(m);
  }
  {
    Mesure m{"zozuda_attester"};
    {
      Chrono c(h, m);
      exiger(h.invoquer("zozuda_attester",
                        R"({"chemin":)" + chemin + R"(,"phrase":"tilleul du banc","confirmation":"tilleul du banc"})"),
             "zozuda_attester");
    }
    mesures.push_back(m);
  }
  Mesure traiter{.commande = "zozuda_traiter", .mo = mo_texte};
  Mesure hotes{.commande = "zozuda_trancher_hotes", .mo = mo_texte};
  Mesure trancher{.commande = "zozuda_trancher", .mo = mo_texte};
  Json vue;
  std::string arret;
  // Une source refusée arrête le lot par une erreur : le banc la dit et
  // mesure ce qui a été fait.
  const auto suivre = [&](const std::expected<std::string, std::string>& reponse) {
    if (reponse) vue = Json::parse(*reponse);
    else arret = reponse.error();
  };
  {
    Chrono c(h, traiter);
    suivre(h.invoquer("zozuda_traiter", R"({"chemin":)" + chemin + "}"));
  }
  std::size_t lignes = 0;
  while (arret.empty() && !vue["termine"].get<bool>()) {
    if (!vue["hotes"].empty()) {
      Json decisions = Json::array();
      for (const Json& hote : vue["hotes"]) decisions.push_back(Json::array({hote["hote"], false}));
      Chrono c(h, hotes);
      suivre(h.invoquer("zozuda_trancher_hotes", R"({"decisions":)" + decisions.dump() + "}"));
    } else if (!vue["residus"].empty()) {
      Json verdicts = Json::array();
      for (const Json& ligne : vue["residus"]) {
        // « bruit » là où il s'offre (un numéro de téléphone ne l'admet pas).
        std::string mot;
        for (const Json& espece : ligne["especes"]) {
          const std::string offert = espece["mot"].get<std::string>();
          if (mot.empty() || offert == "bruit") mot = offert;
        }
        if (mot.empty()) {
          arret = "un résidu « " + ligne["type_constat"].get<std::string>() + " » sans verdict possible (" +
                  vue["message"].get<std::string>() + ")";
          break;
        }
        verdicts.push_back(Json::array({ligne["index"], mot, nullptr}));
      }
      if (!arret.empty()) break;
      lignes += verdicts.size();
      Chrono c(h, trancher);
      suivre(h.invoquer("zozuda_trancher", R"({"verdicts":)" + verdicts.dump() + "}"));
    } else {
      arret = vue["message"].is_string() ? vue["message"].get<std::string>() : vue.dump();
    }
  }
  mesures.push_back(traiter);
  if (hotes.appels) mesures.push_back(hotes);
  if (trancher.appels) mesures.push_back(trancher);
  std::size_t copies = 0;
  std::size_t restants = 0;
  {
    auto session = h.contexte().etat.verrouiller();
    copies = session->ecrits.size();
    restants = session->file.size();
  }
  const fs::path dossier_copies = sources / "sources_fichiers_zozuda";
  if (p.redemarrer) {
    h.redemarrer();
    malloc_trim(0);
  }
  {
    Mesure m{.commande = "zozuda_rendre", .mo = mo_texte};
    {
      Chrono c(h, m);
      exiger(h.invoquer("zozuda_rendre", R"({"chemin":)" + Json(dossier_copies.string()).dump() +
                                             R"(,"phrase":"tilleul du banc"})"),
             "zozuda_rendre");
    }
    mesures.push_back(m);
  }
  if (p.vidage) {
    fs::create_directories(*p.vidage);
    for (const auto& e : fs::directory_iterator(dossier_copies)) {
      const std::string stem = e.path().stem().string();
      const bool copie = !stem.empty() && std::ranges::all_of(stem, [](char c) { return c >= '0' && c <= '9'; });
      if (e.is_regular_file() && !copie && e.path().extension() != ".chiffree" && !stem.starts_with(".") &&
          e.path().filename() != "indice.txt") {
        fs::copy_file(e.path(), *p.vidage / e.path().filename(), fs::copy_options::overwrite_existing);
      }
    }
  }
  // Après un redémarrage, la session n'a plus de table : le moteur ne se
  // mesure qu'à la suite du lot.
  Mesure moteur{.commande = "rendu du moteur", .mo = mo_texte};
  if (!p.redemarrer) rendu_du_moteur(h, dossier_copies, h.travail() / "rendu_du_moteur", moteur);
  if (moteur.appels) mesures.push_back(moteur);
  for (const Mesure& m : mesures) imprimer(m);
  for (const Mesure& m : mesures) {
    if (m.commande != "zozuda_rendre") continue;
    std::printf("restitution : pic %.1f Mio, dont %.1f au-dessus du départ, %.2f fois le texte", 
                static_cast<double>(m.pic_kio) / 1024.0,
                static_cast<double>(m.pic_kio - std::min(m.pic_kio, m.depart_kio)) / 1024.0,
                static_cast<double>(m.pic_kio - std::min(m.pic_kio, m.depart_kio)) * 1024.0 /
                    static_cast<double>(dossier.octets_texte));
    if (moteur.appels && moteur.secondes > 0) {
      std::printf(" ; %.2f fois la durée du rendu du moteur (%.2f s contre %.2f s)", m.secondes / moteur.secondes,
                  m.secondes, moteur.secondes);
    }
    std::printf("\n");
  }
  double lot = 0;
  double calcul = 0;
  std::uint64_t pic_lot_kio = 0;
  std::uint64_t fils_lot = 0;
  for (const Mesure& m : mesures) {
    if (!m.commande.starts_with("zozuda_tra")) continue;
    lot += m.secondes;
    calcul += m.calcul;
    pic_lot_kio = std::max(pic_lot_kio, m.pic_kio);
    fils_lot = std::max(fils_lot, m.fils);
  }
  // Le pic est en Kio, le texte en octets.
  std::printf("lot entier : %.2f s, %.2f s de calcul (%.1f cœurs en moyenne, %lu fils au plus, %zu cœurs permis), "
              "%.2f Mo/s ; pic %.1f Mio, %.2f fois le texte ; %zu fichiers écrits (copies et jumeaux) ; "
              "%zu lignes de résidus tranchées ; dépôt final %.1f Mo\n",
              lot, calcul, lot > 0 ? calcul / lot : 0.0, static_cast<unsigned long>(fils_lot),
              pseudonymisation::parallele::fils_de_la_machine(), lot > 0 ? mo_texte / lot : 0.0,
              static_cast<double>(pic_lot_kio) / 1024.0,
              static_cast<double>(pic_lot_kio) * 1024.0 / static_cast<double>(dossier.octets_texte), copies, lignes,
              static_cast<double>(taille_du_dossier(h.donnees() / "depot")) / 1e6);
  // Un lot fini peut avoir laissé des sources sans copie : il le dit.
  if (arret.empty() && vue["message"].is_string()) {
    std::printf("sources laissées sans copie : %s\n", vue["message"].get<std::string>().c_str());
  }
  if (!arret.empty()) {
    std::printf("LOT ARRÊTÉ avant la fin, %lu source(s) restante(s) : %s\n",
                static_cast<unsigned long>(restants), arret.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Le moteur parle sur la sortie d'erreur ; le banc garde la sienne.
  if (argc > 1) {
    Passage p;
    p.documents = static_cast<std::size_t>(std::atol(argv[1]));
    if (argc > 2) p.mo = std::atof(argv[2]);
    if (argc > 3) p.identites = static_cast<std::size_t>(std::atol(argv[3]));
    for (int a = 4; a < argc; ++a) {
      if (std::string(argv[a]) == "realistes") p.mode = ModeSubstituts::Realistes;
      if (std::string(argv[a]) == "redemarrer") p.redemarrer = true;
      if (std::string(argv[a]).starts_with("vidage=")) p.vidage = fs::path(std::string(argv[a]).substr(7));
    }
    passer(p);
    return 0;
  }
  passer(Passage{});
  passer(Passage{.documents = 200, .mo = 50.0, .identites = 200, .mode = ModeSubstituts::Realistes});
  return 0;
}

/*
 * Registers three page commands for updating and restarting, and moves their slow work off the
 * main thread. The command closures share ownership of one Atelier, which holds the updater, the
 * restart settings and the threads. A call goes through lancer to a new thread, which answers
 * through its own copy of the Reponse.
 */
#include "greffon_maj.hpp"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "configuration.hpp"

namespace coque {

namespace {

// Les fils des appels ; à sa destruction, les transferts s'interrompent et
// chaque fil est attendu.
struct Atelier {
  Actualiseur actualiseur;
  Redemarrage redemarrage;
  std::function<void()> fermeture;
  std::mutex verrou;
  std::vector<std::jthread> fils;

  Atelier(ReglagesMiseAJour r, Redemarrage d, std::function<void()> f)
      : actualiseur(std::move(r)), redemarrage(std::move(d)), fermeture(std::move(f)) {}
  ~Atelier() {
    // arreter comes first so that the joins done by clear don't wait for a whole transfer. clear
    // runs here, while the members that the threads reach by raw pointer still exist.
    actualiseur.arreter();
    std::lock_guard garde(verrou);
    fils.clear();
  }

  template <typename F>
  void lancer(F f) {
    std::lock_guard garde(verrou);
    fils.emplace_back(std::move(f));
  }
};

std::string texte_json(const std::string& t) {
  return nlohmann::json(t).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

#ifdef COQUE_CONTROLE
void remplacer_par(const char* variable, std::string& valeur) {
  // An empty variable counts as unset, so valeur keeps what it had.
  if (const char* v = std::getenv(variable); v != nullptr && *v != '\0') valeur = v;
}
#endif

}  // namespace

ReglagesMiseAJour reglages_mise_a_jour(const Lancement& lancement) {
  ReglagesMiseAJour r;
  r.origine = std::string(configuration::kOrigineMaj);
  r.cle_publique = std::string(configuration::kClePubliqueMaj);
  r.version_courante = std::string(configuration::kVersion);
  r.executable = lancement.chemin;
#ifdef COQUE_CONTROLE
  std::string ac;
  std::string executable = r.executable.string();
  remplacer_par("COQUE_MAJ_ORIGINE", r.origine);
  remplacer_par("COQUE_MAJ_CLE", r.cle_publique);
  remplacer_par("COQUE_MAJ_AC", ac);
  remplacer_par("COQUE_MAJ_EXECUTABLE", executable);
  r.fichier_ac = ac;
  r.executable = executable;
#endif
  return r;
}

void brancher_mise_a_jour(Coque& coque, ReglagesMiseAJour reglages, Redemarrage redemarrage) {
  auto atelier = std::make_shared<Atelier>(std::move(reglages), std::move(redemarrage), coque.fermeture());
  Atelier* a = atelier.get();
  coque.commande("plugin:updater|check", [atelier, a](const std::string&, Reponse reponse) {
    if (a->actualiseur.installe_par_le_systeme()) return reponse.erreur(std::string(kParLeSysteme), kGenreParLeSysteme);
    // The thread captures the raw pointer, not atelier: a shared copy could make it the last
    // owner, and the destructor would then have the thread join itself.
    a->lancer([a, reponse] {
      const auto offre = a->actualiseur.chercher();
      // The first test catches a failed search, the next one a search with nothing to offer, which
      // the page receives as null.
      if (!offre) return reponse.erreur(offre.error());
      if (!*offre) return reponse.valeur("null");
      reponse.valeur("{\"version\":" + texte_json((*offre)->version) + ",\"notes\":" + texte_json((*offre)->notes) +
                     "}");
    });
  });
  coque.commande("plugin:updater|download_and_install", [atelier, a](const std::string&, Reponse reponse) {
    if (a->actualiseur.installe_par_le_systeme()) return reponse.erreur(std::string(kParLeSysteme), kGenreParLeSysteme);
    a->lancer([a, reponse] {
      const auto fait = a->actualiseur.telecharger_et_installer();
      if (!fait) return reponse.erreur(fait.error());
      reponse.valeur("null");
    });
  });
  coque.commande("plugin:process|restart", [atelier, a](const std::string&, Reponse reponse) {
    a->lancer([a, reponse] {
      const auto fait = redemarrer(a->redemarrage);
      if (!fait) return reponse.erreur(fait.error());
      reponse.valeur("null");
      // Reached only once redemarrer has succeeded and the answer is handed over; on failure the
      // window stays open.
      a->fermeture();
    });
  });
}

}  // namespace coque

// Le programme des essais de la fenêtre : la vraie coquille, la page d'essai
// et des commandes factices. Les essais le pilotent par la prise de contrôle.
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "coque.hpp"
#include "greffon_maj.hpp"
#include "hote_xdg.hpp"
#include "page_essai.h"

namespace {

class RepartiteurEssai final : public coque::Repartiteur {
 public:
  void emetteur(coque::Emetteur e) { emetteur_.emplace(std::move(e)); }

  ~RepartiteurEssai() override {
    std::lock_guard verrou(fils_verrou_);
    fils_.clear();  // attend chaque fil
  }

  // Après la boucle, comme un travail qui finit pendant la fermeture : les
  // réponses gardées et un événement, donnés depuis un autre fil.
  void repondre_apres_boucle() {
    std::vector<coque::Reponse> tardives;
    {
      std::lock_guard verrou(fils_verrou_);
      tardives.swap(tardives_);
    }
    if (tardives.empty()) return;
    std::jthread([&tardives, e = emetteur_] {
      for (const auto& r : tardives) r.valeur(R"({"tardive":true})");
      if (e) e->emettre("zozuda-essai", "{}");
    }).join();
    tardives.clear();
    std::fputs("coque_essai : réponse tardive donnée\n", stderr);
  }

  bool appeler(const std::string& nom, const std::string& arguments, coque::Reponse reponse) override {
    const auto args = nlohmann::json::parse(arguments);
    if (nom == "zozuda_essai_echo") {
      reponse.valeur(arguments);
    } else if (nom == "zozuda_etat") {
      reponse.valeur(R"({"etat":"essai"})");
    } else if (nom == "zozuda_essai_erreur") {
      reponse.erreur("REFUS : la clé de restitution ne correspond pas à cette table ; rien n’a été écrit.");
    } else if (nom == "zozuda_essai_muet") {
      // La réponse est abandonnée sans avoir été donnée.
    } else if (nom == "zozuda_essai_fil") {
      lancer([reponse] {
        reponse.valeur(R"({"fil":"autre"})");
        reponse.valeur("2");
        reponse.erreur("trop tard");
      });
    } else if (nom == "zozuda_essai_apres_boucle") {
      // Gardée : elle sera donnée par un autre fil une fois la boucle finie.
      std::lock_guard verrou(fils_verrou_);
      tardives_.push_back(std::move(reponse));
    } else if (nom == "zozuda_essai_evenements") {
      const int nombre = args.value("nombre", 20);
      auto e = *emetteur_;
      lancer([reponse, e, nombre] {
        for (int i = 0; i < nombre; ++i) e.emettre("zozuda-essai", nlohmann::json{{"rang", i}}.dump());
        reponse.valeur(std::to_string(nombre));
      });
    } else {
      return false;
    }
    return true;
  }

 private:
  template <typename F>
  void lancer(F f) {
    std::lock_guard verrou(fils_verrou_);
    fils_.emplace_back(std::move(f));
  }

  std::optional<coque::Emetteur> emetteur_;
  std::vector<coque::Reponse> tardives_;
  std::mutex fils_verrou_;
  std::vector<std::jthread> fils_;
};

}  // namespace

int main() {
  if (!coque::Coque::initialiser()) {
    std::fputs("coque_essai : pas d'écran\n", stderr);
    return 101;
  }
  const auto dossier = coque::HoteXdg().dossier_donnees();
  if (!dossier) {
    std::fprintf(stderr, "coque_essai : %s\n", dossier.error().c_str());
    return 101;
  }
  RepartiteurEssai repartiteur;
  auto fenetre = coque::Coque::ouvrir({page_essai_paquet, *dossier, &repartiteur, {}});
  if (!fenetre) {
    std::fprintf(stderr, "coque_essai : %s\n", fenetre.error().c_str());
    return 101;
  }
  repartiteur.emetteur((*fenetre)->emetteur());
  // La mise à jour comme au démarrage du programme : le chemin relevé, que
  // l'essai peut remplacer (COQUE_MAJ_EXECUTABLE), sert aussi au redémarrage.
  const auto lancement = coque::lancement_du_processus();
  if (!lancement) {
    std::fprintf(stderr, "coque_essai : %s\n", lancement.error().c_str());
    return 101;
  }
  auto reglages = coque::reglages_mise_a_jour(*lancement);
  coque::Redemarrage redemarrage{{reglages.executable, lancement->arguments}, {}, {}};
  coque::brancher_mise_a_jour(**fenetre, std::move(reglages), std::move(redemarrage));
  const int statut = (*fenetre)->executer();
  repartiteur.repondre_apres_boucle();
  return statut;
}

// Le programme des essais du démarrage : le vrai `lancer`, la page d'essai
// de la coquille et quelques commandes factices :
//   zozuda_essai_documents  les documents du dépôt ouvert (fil de la session)
//   zozuda_essai_lot        un lot qui tient la session jusqu'à l'arrêt demandé
//   zozuda_essai_tient      vrai quand ce lot tient la session
//   zozuda_essai_battements les coups d'un minuteur de la boucle principale
#include <glib.h>

#include <atomic>
#include <thread>

#include "commandes.hpp"
#include "demarrage/demarrage.hpp"
#include "page_essai.h"
#include "taches.hpp"

namespace {

using namespace application;
using surface::Arguments;
using surface::Contexte;
using surface::Issue;
using surface::Json;
using surface::Reponse;
using surface::Sorte;

std::atomic<bool> tient{false};
std::atomic<std::uint64_t> battements{0};

gboolean battre(gpointer) {
  ++battements;
  return G_SOURCE_CONTINUE;
}

std::vector<surface::Commande> commandes_d_essai() {
  std::vector<surface::Commande> table;
  table.push_back({"zozuda_essai_documents", Sorte::Synchrone,
                   [](Contexte& c, const Arguments&) -> Issue {
                     auto session = c.etat.verrouiller();
                     Json ids = Json::array();
                     for (const auto& d : session->depot->documents()) ids.push_back(d.id);
                     return Reponse(std::move(ids));
                   },
                   {}});
  auto lot = taches::commande_traiter([](taches::EntreeLot e) -> Reponse {
    auto session = e.etat.verrouiller();
    tient = true;
    while (!e.stop.leve()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    tient = false;
    Json vue = Json::object();
    vue["message"] = "traitement arrêté.";
    vue["termine"] = false;
    return vue;
  });
  lot.nom = "zozuda_essai_lot";
  table.push_back(std::move(lot));
  table.push_back({"zozuda_essai_tient", Sorte::Immediate,
                   [](Contexte&, const Arguments&) -> Issue { return Reponse(Json(tient.load())); }, {}});
  table.push_back({"zozuda_essai_battements", Sorte::Immediate,
                   [](Contexte&, const Arguments&) -> Issue { return Reponse(Json(battements.load())); }, {}});
  return table;
}

}  // namespace

int main() {
  g_timeout_add(5, battre, nullptr);
  demarrage::lancer({page_essai_paquet, commandes_d_essai()});
}

// Les commandes asynchrones : chacune lit ses arguments puis se prépare sur
// un fil du groupe des préparations (clé vérifiée, source et lien de
// session posés, sources listées, réglages lus), baisse le drapeau d'arrêt
// en dernier et confie son travail bloquant au groupe des fils bloquants
// (surface.hpp). Une préparation prend la session au plus une fois, le
// temps de la changer ; un échec de préparation répond sa phrase sans
// toucher au drapeau. Une tâche répond toujours : une exception de la
// préparation ou du travail donne « traitement interrompu : {} »
// (« inventaire interrompu : {} » pour l'inventaire), une sonde
// interrompue une sonde injoignable.
//
// Les travaux bloquants se passent en paramètre, pour que les essais
// tiennent un lot factice ; `table_des_taches` prend ceux de l'application.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "commandes.hpp"
#include "surface.hpp"
#include "traitement/sources.hpp"
#include "vues.hpp"

namespace application::taches {

// Ce que le travail d'un lot reçoit : les sources listées, les réglages
// (rien sans modèle), la session et le drapeau.
struct EntreeLot {
  surface::HoteCommandes* hote;
  traitement::ListeSources sources;
  std::optional<vues::JugeLocal> juge;
  commandes::EtatPartage etat;
  commandes::Interrupteur stop;
  client_local::Milieu milieu;
  // Le chemin rogné du lot, et l'horloge des attestations.
  std::filesystem::path chemin;
  pseudonymisation::horodatage::Horloge horloge = pseudonymisation::horodatage::horloge_systeme();
  std::size_t fils = 0;  // 0 : les cœurs permis
  std::uintmax_t vague_octets = 0;  // 0 : ceux du lot
};
using TravailLot = std::function<surface::Reponse(EntreeLot)>;

struct EntreeInventaire {
  surface::HoteCommandes* hote;
  std::filesystem::path chemin;
  vues::JugeLocal juge;
  commandes::Interrupteur stop;
  client_local::Milieu milieu;
};
using TravailInventaire = std::function<surface::Reponse(EntreeInventaire)>;

inline constexpr char kSansAssistant[] =
    "ouvrez les réglages et branchez votre assistant (LM Studio ou Ollama), puis revenez.";

surface::Commande commande_traiter(TravailLot travail);
surface::Commande commande_inventorier(TravailInventaire travail);
// Les deux reprises d'un lot en pause : réglages lus (et chemin de la
// table de session pour les verdicts), drapeau baissé, puis le lot sous le
// verrou de la session.
surface::Commande commande_trancher();
surface::Commande commande_trancher_hotes();
surface::Commande commande_juge_sonder();
surface::Commande commande_juge_autodetect();

// Les travaux de l'application : l'inventaire (campagne.hpp) et le lot des
// copies (lot.hpp).
surface::Reponse travail_lot(EntreeLot entree);
surface::Reponse travail_inventaire(EntreeInventaire entree);

// Les six commandes ci-dessus, avec les travaux de l'application.
std::vector<surface::Commande> table_des_taches();

}  // namespace application::taches

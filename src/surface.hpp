// Le cadre des commandes de la page : une table (nom, sorte, gestionnaire
// qui lit ses arguments par clé), deux fils sériels pour les commandes
// synchrones, un petit groupe de fils pour préparer les asynchrones et un
// autre pour leur travail bloquant. La coquille lui passe chaque appel de
// la page ; les essais passent par le même cadre sans fenêtre.
//
// Aucune commande ne bloque la boucle de la fenêtre : les synchrones qui
// prennent la session s'exécutent une à une, dans l'ordre d'arrivée, sur le
// fil sériel de la session ; les autres synchrones, sur un second fil
// sériel, si bien qu'un lot qui tient la session ne les retient pas.
// `zozuda_interrompre` répond sur le fil de l'appelant (un seul stockage
// atomique), si bien qu'il prend effet pendant un lot. Une asynchrone se
// prépare sur un fil du premier groupe puis rend son travail bloquant, qui
// part sur le second groupe. Les sondes de l'assistant, qui ne prennent pas
// la session, ont leurs propres fils : ni des préparations qui attendent la
// session ni des lots qui la tiennent ne les retiennent. Une exception qui sort d'une commande synchrone est
// une faute de programmation : le processus s'arrête sur « état hôte ».
// Celle qui sort d'une asynchrone (préparation ou travail) libère le verrou
// de la session et donne la réponse d'échec de la commande : une tâche
// répond toujours. Les fils partent avec la surface et s'arrêtent après sa
// dernière réponse.
#pragma once

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "client_local.hpp"
#include "commandes.hpp"
#include "hote_app.hpp"
#include "hote_commandes.hpp"
#include "json.hpp"
#include "pseudonymisation/src/horodatage.hpp"
#include "reglages.hpp"

namespace application::surface {

namespace fs = std::filesystem;
using pseudonymisation::json::Json;

// Tout ce qu'une commande peut prendre, hors de ses arguments. Après les
// quatre premiers champs, ce que le système donne d'ordinaire et que les
// essais remplacent : variables d'environnement, résolveur et délais du
// client de l'assistant, adresses de l'auto-détection, mode des faux noms.
struct Contexte {
  HoteCommandes& hote;
  commandes::EtatPartage etat;
  commandes::Interrupteur stop;
  pseudonymisation::horodatage::Horloge horloge = pseudonymisation::horodatage::horloge_systeme();
  client_local::Milieu milieu = client_local::Milieu::systeme();
  reglages::CiblesAutodetection cibles{};
  // Hors de portée de la page : réalistes toujours, sauf pour un banc.
  pseudonymisation::modele::ModeSubstituts mode = pseudonymisation::modele::ModeSubstituts::Realistes;
  // Fils du lot des copies ; 0 : les cœurs permis. Fixé par un banc ou un
  // essai seulement.
  std::size_t fils = 0;
  // Octets de fichiers par vague du lot ; 0 : ceux du lot. Fixé par un essai
  // seulement.
  std::uintmax_t vague_octets = 0;
};

// Succès : la valeur JSON ; échec : son espèce et le texte français montré
// par la page.
using Reponse = std::expected<Json, vues::ErreurCommande>;

// Le travail bloquant qu'une préparation confie au groupe des fils
// bloquants ; il emporte tout ce dont il a besoin.
using Travail = std::function<Reponse()>;

// Ce que rend un gestionnaire : la réponse, ou (asynchrone) le travail
// bloquant dont la valeur sera la réponse.
using Issue = std::variant<Reponse, Travail>;

// Les arguments d'un appel, lus par clé. Un corps qui n'est pas un objet
// vaut un objet sans clé. Refus : « invalid args `{}` for command `{}`: {} ».
class Arguments {
 public:
  // `levees_a_l_appel` : les arrêts demandés quand l'appel est arrivé.
  Arguments(std::string_view commande, const pseudonymisation::json::Noeud* corps,
            std::uint64_t levees_a_l_appel = 0);

  // Pour `Interrupteur::baisser` : un arrêt demandé après l'appel vaut pour lui.
  std::uint64_t levees_a_l_appel() const { return levees_a_l_appel_; }

  std::expected<std::string, std::string> texte(std::string_view cle) const;
  // Absent et null valent rien.
  std::expected<std::optional<std::string>, std::string> texte_optionnel(std::string_view cle) const;
  std::expected<bool, std::string> booleen(std::string_view cle) const;
  // Une liste d'enregistrements lus par `lire` (texte d'échec du lecteur).
  template <typename T, typename F>
  std::expected<std::vector<T>, std::string> liste(std::string_view cle, F&& lire) const {
    auto noeud = requis(cle);
    if (!noeud) return std::unexpected(std::move(noeud.error()));
    if ((*noeud)->sorte != pseudonymisation::json::Noeud::Sorte::Tableau) {
      return std::unexpected(refus(cle, pseudonymisation::json::type_invalide(**noeud, "a sequence")));
    }
    std::vector<T> valeurs;
    for (const auto& element : (*noeud)->elements) {
      auto lu = lire(element);
      if (!lu) return std::unexpected(refus(cle, lu.error()));
      valeurs.push_back(std::move(*lu));
    }
    return valeurs;
  }
  // Un enregistrement lu par `lire` (texte d'échec du lecteur).
  template <typename T, typename F>
  std::expected<T, std::string> enregistrement(std::string_view cle, F&& lire) const {
    auto noeud = requis(cle);
    if (!noeud) return std::unexpected(std::move(noeud.error()));
    auto lu = lire(**noeud);
    if (!lu) return std::unexpected(refus(cle, lu.error()));
    return std::move(*lu);
  }

 private:
  std::expected<const pseudonymisation::json::Noeud*, std::string> requis(std::string_view cle) const;
  std::string refus(std::string_view cle, std::string_view detail) const;

  std::string commande_;
  const pseudonymisation::json::Noeud* corps_;
  std::uint64_t levees_a_l_appel_;
};

enum class Sorte {
  Synchrone,    // prend la session : sur le fil sériel de la session, une à la fois
  Libre,        // synchrone sans la session : sur le second fil sériel
  Asynchrone,   // préparée sur un fil du groupe ; son travail, sur un fil bloquant
  Immediate,    // sur le fil de l'appelant ; ne prend pas la session
  Sonde,        // asynchrone sans la session : préparée et faite sur les fils des sondes
};

struct Commande {
  std::string_view nom;
  Sorte sorte = Sorte::Synchrone;
  // Un `Travail` rendu par une commande qui n'est pas asynchrone s'exécute
  // aussitôt, sur le même fil.
  std::function<Issue(Contexte&, const Arguments&)> gestionnaire;
  // Asynchrone seulement : la réponse quand le travail ne s'achève pas,
  // d'après la description de l'échec.
  std::function<Reponse(std::string_view)> si_interrompue;
};

// Les commandes de l'application, dans l'ordre alphabétique.
std::vector<Commande> table_des_commandes();

// La réponse telle qu'elle part : le JSON compact, ou l'échec.
using Repondeur = std::function<void(std::expected<std::string, vues::ErreurCommande>)>;

class Surface {
 public:
  Surface(Contexte contexte, std::vector<Commande> commandes = table_des_commandes(), std::size_t fils_async = 2,
          std::size_t fils_bloquants = 4);
  // Attend la dernière réponse, puis arrête les fils.
  ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Vrai si le nom est une commande : `repondre` sera appelé une fois, sur
  // n'importe quel fil. Faux sinon, sans réponse.
  bool appeler(std::string_view nom, std::string_view corps, Repondeur repondre);

  Contexte& contexte() { return contexte_; }

 private:
  // Une file de travaux servie par un ou plusieurs fils.
  class File {
   public:
    explicit File(std::size_t fils);
    ~File();
    void poster(std::function<void()> travail);

   private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> travaux_;
    bool fin_ = false;
    std::vector<std::jthread> fils_;
  };

  const Commande* trouver(std::string_view nom) const;

  Contexte contexte_;
  std::vector<Commande> commandes_;
  // Détruits avant le reste, dans l'ordre inverse : chaque file finit ses
  // travaux ; les préparations finissent avant les travaux bloquants
  // qu'elles confient.
  File sondes_;
  File bloquants_;
  File asynchrones_;
  File serie_libre_;
  File serie_;
};

}  // namespace application::surface

// Le seul client du service de modèle de langue : HTTP/1.1 en clair par
// libcurl, une connexion par requête ("Connection: close").
//
// Ce que chaque requête garantit, quel que soit l'environnement : aucun
// mandataire (les vrais noms ne passent jamais par un proxy), aucune
// redirection suivie, rien d'autre que http://, les seuls en-têtes Host,
// Authorization (clé de LLM_CLE_API), Content-Type, Content-Length et
// Connection, et une connexion faite seulement vers les adresses que
// `resoudre` vient d'obtenir et de classer (toutes essayées, dans l'ordre).
// La réponse est lue selon son cadrage (Content-Length, morceaux ou jusqu'à
// la fermeture) ; l'attente de lecture compte le temps passé sans recevoir
// un octet, et une borne totale arrête une réponse qui arrive au compte-
// gouttes. Un arrêt demandé (`Milieu::arret`) met fin à la requête en cours
// en moins d'un quart de seconde.
//
// Une adresse hors de la machine est acceptée : le point d'accès est annoncé
// une fois par journal (détail), et l'envoi de formes réelles hors de la
// boucle locale est signalé une fois par client, visiblement.
//
// libcurl doit être initialisé une fois par processus avant le premier fil :
// `preparer_http()` en tête du démarrage de l'application (et de chaque
// programme d'essai) ; la construction d'un client l'appelle aussi.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "progression.hpp"

namespace application::client_local {

// Initialise libcurl pour le processus ; les appels suivants ne font rien.
void preparer_http();

// La nature d'un échec, qui décide du verdict montré à l'utilisateur ; le
// message, lui, peut contenir un extrait du corps d'une réponse.
enum class SorteEchec {
  Declaration,  // point d'accès absent ou illisible, clé d'API refusée
  Schema,       // autre chose que http://
  Resolution,   // nom sans adresse
  Connexion,    // aucune adresse n'a accepté la connexion à temps
  Envoi,
  Lecture,      // réponse coupée, illisible, trop longue, ou silence trop long
  Statut,       // réponse HTTP autre que 200
  EffortRefuse,  // 400 à une requête qui portait un effort de raisonnement
  Reponse,      // 200 dont le contenu n'est pas exploitable
  Coupee,       // 200 sans texte, arrêtée par le budget de jetons (finish_reason "length")
  Arret,        // l'utilisateur a demandé l'arrêt pendant la requête
};

struct EchecClient {
  SorteEchec sorte;
  std::string message;
};

template <typename T>
using Issue = std::expected<T, EchecClient>;

// Adresses numériques d'un nom ("127.0.0.1", "::1"), dans l'ordre du
// résolveur, ou le texte de son erreur.
using Resolveur =
    std::function<std::expected<std::vector<std::string>, std::string>(const std::string& hote, std::uint16_t port)>;

// Ce que le client prend du système ; les essais en remplacent des parts.
struct Milieu {
  Resolveur resolveur;                                                 // défaut : getaddrinfo
  std::function<std::optional<std::string>(const char* nom)> variable;  // défaut : getenv
  std::chrono::milliseconds delai_connexion{10'000};
  std::chrono::milliseconds silence_completion{1'800'000};
  std::chrono::milliseconds silence_modeles{30'000};
  // La durée totale d'une requête, octets reçus ou non.
  std::chrono::milliseconds duree_max_completion{3'600'000};
  std::chrono::milliseconds duree_max_modeles{60'000};
  // Lu pendant chaque requête : vrai, elle s'arrête (SorteEchec::Arret).
  std::function<bool()> arret;

  static Milieu systeme();
};

struct AdresseResolue {
  std::string premiere;
  std::vector<std::string> toutes;
  bool boucle_locale = false;  // vrai seulement si toutes sont de la boucle locale
};

// Ce qu'une complétion rend : le contenu (blocs de réflexion retirés), seul
// lu pour un verdict, et à part les canaux de raisonnement du serveur. Le
// contenu peut être blanc quand un canal de raisonnement a parlé ; sans
// l'un ni l'autre, la complétion échoue.
struct ReponseModele {
  std::string texte;
  std::string raisonnement;
  std::string fin;  // finish_reason, "inconnu" sans lui
};

class ClientLocal {
 public:
  using Journal = std::shared_ptr<pseudonymisation::Progression>;

  static Issue<ClientLocal> depuis_endpoint_declare_avec(std::optional<std::string_view> endpoint, Journal journal,
                                                         Milieu milieu = Milieu::systeme());

  ClientLocal(ClientLocal&& autre) noexcept;
  ClientLocal& operator=(ClientLocal&&) = delete;

  // Résout l'hôte à nouveau, à chaque requête.
  Issue<AdresseResolue> resoudre() const;

  // Une complétion de chat, un seul message utilisateur. Appelable depuis
  // plusieurs fils à la fois sur le même client.
  Issue<ReponseModele> completion(std::string_view modele, std::string_view invite, std::string_view motif,
                                  std::uint32_t max_jetons, double temperature) const;

  // Le corps de la réponse 200 à la liste des modèles (GET {base}/models).
  Issue<std::string> demander_modeles() const;

  void fixer_effort(std::optional<std::string> effort) { effort_ = std::move(effort); }
  std::uint32_t avertissements_emis() const { return avertissements_.load(); }

  const std::string& hote() const { return hote_; }
  std::uint16_t port() const { return port_; }
  const std::string& chemin_base() const { return chemin_base_; }
  // Ce que le client prend du système : l'arbitre y lit aussi LLM_MAX_JETONS.
  const Milieu& milieu() const { return milieu_; }

 private:
  ClientLocal() = default;

  struct Requete;
  Issue<std::string> echanger(const Requete& requete) const;

  std::string hote_;
  std::uint16_t port_ = 80;
  std::string chemin_base_;
  std::optional<std::string> effort_;
  std::optional<std::string> cle_api_;
  Journal journal_;
  Milieu milieu_;
  mutable std::atomic<std::uint32_t> avertissements_{0};
};

// Le point d'accès découpé, sans rien résoudre ; exposé pour les essais.
struct PointAcces {
  std::string hote;  // sans crochets pour une adresse IPv6
  std::uint16_t port = 80;
  std::string chemin_base;
};
Issue<PointAcces> analyser_endpoint(std::optional<std::string_view> endpoint);

// Le corps JSON compact d'une complétion.
std::string corps_completion(std::string_view modele, std::string_view invite, std::uint32_t max_jetons,
                             double temperature, const std::optional<std::string>& effort);

// Le texte d'un champ de réponse sans ses blocs <think> et <reasoning>.
std::string sans_blocs_de_reflexion(std::string texte);

}  // namespace application::client_local

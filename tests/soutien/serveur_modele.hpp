// Un faux service de modèle de langue pour les essais, lancé dans le
// processus de l'essai sur 127.0.0.1 (ou ::1) et un port libre.
//
// Chaque connexion reçoit une requête et une réponse, puis est fermée. La
// réponse est choisie par des morceaux de l'invite (le contenu des messages
// d'une complétion) : la première règle dont le morceau y figure, sinon la
// réponse par défaut (liste des modèles, complétion sans règle…). Une
// réponse dit son cadrage (Content-Length, morceaux, fermeture), et peut
// attendre, goutter octet par octet, rester suspendue jusqu'à `liberer()`
// ou couper la connexion au milieu des en-têtes. Le serveur garde les
// requêtes brutes reçues et le plus grand nombre de connexions ouvertes à
// la fois.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client_local.hpp"

namespace application::essais {

enum class Cadrage { Longueur, Morceaux, Fermeture };

// Les canaux du message d'une réponse de chat ; un canal absent n'est pas
// écrit.
struct Message {
  std::optional<std::string> content{};
  std::optional<std::string> reasoning_content{};
  std::optional<std::string> reasoning{};
  std::optional<std::string> thinking{};
  std::optional<std::string> finish_reason = "stop";
};

struct Reponse {
  int statut = 200;
  std::string corps{};
  Cadrage cadrage = Cadrage::Longueur;
  std::chrono::milliseconds delai{0};   // avant le premier octet
  std::chrono::milliseconds goutte{0};  // entre deux octets du corps
  bool suspendre = false;               // rien avant `liberer()`
  bool couper_entetes = false;          // fermeture au milieu des en-têtes

  // {"data":[{"id":…},…]}
  static Reponse modeles(const std::vector<std::string>& ids);
  // {"choices":[{"message":{…},"finish_reason":…}]}
  static Reponse chat(const Message& message);
  static Reponse chat(std::string contenu) { return chat(Message{.content = std::move(contenu)}); }
};

class ServeurModele {
 public:
  // nullptr quand l'adresse ne peut être liée (pas d'IPv6 sur la machine).
  static std::unique_ptr<ServeurModele> demarrer(bool ipv6 = false);
  ~ServeurModele();
  ServeurModele(const ServeurModele&) = delete;
  ServeurModele& operator=(const ServeurModele&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT/v1", ou "http://[::1]:PORT/v1".
  std::string endpoint(std::string_view chemin = "/v1") const;

  void sur_invite(std::string morceau, Reponse reponse);
  void par_defaut(Reponse reponse);
  // Laisse partir les réponses suspendues, et celles à venir.
  void liberer();

  // Les requêtes reçues, octets bruts, dans l'ordre de leur fin.
  std::vector<std::string> requetes() const;
  std::size_t connexions() const;
  std::size_t simultanees_max() const;

  struct Etat;

 private:
  explicit ServeurModele(std::unique_ptr<Etat> etat);
  std::unique_ptr<Etat> etat_;
};

// Le milieu d'un client d'essai : délais courts (connexion 2 s, 400 ms sans
// octet), aucune clé d'API quel que soit l'environnement du test.
client_local::Milieu milieu_d_essai();

// Un port de 127.0.0.1 réservé sans écoute : toute connexion y est refusée.
// Engorgé, il écoute mais sa file d'attente est pleine et jamais servie :
// une connexion n'y aboutit pas et finit au délai de connexion.
class PortFerme {
 public:
  explicit PortFerme(bool engorge = false);
  ~PortFerme();
  PortFerme(const PortFerme&) = delete;
  PortFerme& operator=(const PortFerme&) = delete;
  std::uint16_t port() const { return port_; }
  std::string endpoint() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> en_attente_;
};

}  // namespace application::essais

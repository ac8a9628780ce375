/*
 * Plays a language model service over real loopback sockets, with one thread accepting connections
 * and one more thread for each connection. A connection's thread reads the request, records it,
 * picks a Reponse by searching the prompt, waits if the reply asks for it, then sends and closes.
 * The threads share Etat, whose mutex guards the rules, the recordings and the counters. Stopping
 * uses two signals, a condition variable for timed or suspended replies and an eventfd for threads
 * blocked in poll. The end of the code supplies short client delays and a port that refuses or
 * ignores connections.
 */
#include "soutien/serveur_modele.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

namespace application::essais {

namespace {

using Json = nlohmann::ordered_json;

std::string raison(int statut) {
  switch (statut) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Statut";
  }
}

std::string en_minuscules(std::string s) {
  // The cast to unsigned char matters because tolower has undefined behaviour on negative values,
  // which bytes above 127 can be in a plain char.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// La longueur annoncée du corps d'une requête, 0 sans Content-Length.
std::size_t longueur_annoncee(const std::string& entetes) {
  const std::string bas = en_minuscules(entetes);
  const auto p = bas.find("\r\ncontent-length:");
  if (p == std::string::npos) return 0;
  // 17 is the length of the searched text, line break and colon included. strtoul skips the space
  // that follows, so "Content-Length: 42" gives 42.
  return std::strtoul(bas.c_str() + p + 17, nullptr, 10);
}

// Le texte où chercher les morceaux : les contenus des messages d'une
// complétion, ou la requête entière quand elle n'en a pas.
std::string invite_de(const std::string& requete) {
  const auto separation = requete.find("\r\n\r\n");
  if (separation == std::string::npos) return requete;
  // With exceptions turned off, an invalid body gives a discarded value, which is not an object,
  // so the whole request is searched instead.
  const Json corps = Json::parse(requete.substr(separation + 4), nullptr, false);
  if (!corps.is_object() || !corps.contains("messages") || !corps["messages"].is_array()) return requete;
  std::string invite;
  for (const auto& m : corps["messages"]) {
    if (m.is_object() && m.contains("content") && m["content"].is_string()) invite += m["content"].get<std::string>();
  }
  return invite;
}

void envoyer(int fd, std::string_view octets) {
  while (!octets.empty()) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a client that has
    // already hung up into an error return; otherwise SIGPIPE would kill the test process.
    const ssize_t n = ::send(fd, octets.data(), octets.size(), MSG_NOSIGNAL);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

struct ServeurModele::Etat {
  int ecoute = -1;
  int arret_fd = -1;  // lisible dès l'arrêt : réveille toutes les attentes
  bool ipv6 = false;
  std::uint16_t port = 0;
  std::thread accueil;

  mutable std::mutex verrou;
  std::condition_variable reveil;
  bool arret = false;
  bool libere = false;
  std::vector<std::pair<std::string, Reponse>> regles;
  Reponse defaut{404, "{\"error\":\"inconnu\"}"};
  std::vector<std::string> requetes;
  std::vector<std::thread> connexions;
  std::size_t acceptees = 0;
  std::size_t ouvertes = 0;
  std::size_t ouvertes_max = 0;

  // Attend `duree`, ou pour toujours sans elle ; faux si le serveur s'arrête.
  bool attendre(std::optional<std::chrono::milliseconds> duree, bool jusqua_liberation) {
    std::unique_lock l(verrou);
    // The predicate is checked before sleeping too, so a reply suspended after liberer leaves at
    // once. A plain delay passes false and is not shortened by liberer.
    const auto fini = [&] { return arret || (jusqua_liberation && libere); };
    if (duree) {
      reveil.wait_for(l, *duree, fini);
    } else {
      reveil.wait(l, fini);
    }
    // A delay that simply runs out also returns true: only the stop of the server tells the caller
    // to give up.
    return !arret;
  }

  // Rules are tried in the order they were added, and an empty piece matches any prompt. The reply
  // is returned by copy, so it can be sent without the lock while a test adds rules.
  Reponse choisir(const std::string& requete) {
    const std::string invite = invite_de(requete);
    std::lock_guard l(verrou);
    for (const auto& [morceau, reponse] : regles) {
      if (invite.find(morceau) != std::string::npos) return reponse;
    }
    return defaut;
  }

  // Vrai quand `fd` a de quoi lire ; faux à l'arrêt du serveur.
  bool lisible(int fd) const {
    pollfd p[2] = {{fd, POLLIN, 0}, {arret_fd, POLLIN, 0}};
    while (::poll(p, 2, -1) < 0) {
      if (errno != EINTR) return false;
    }
    // The stop wins even when fd is readable too. A peer that closes also makes fd readable, and
    // the following recv then returns 0.
    return (p[1].revents & POLLIN) == 0;
  }

  // La requête : en-têtes jusqu'à la ligne vide, puis Content-Length octets.
  std::string recevoir(int fd) {
    std::string recu;
    // npos means that the end of the headers has not been seen yet, so the total size is still
    // unknown.
    std::size_t attendu = std::string::npos;
    char tampon[4096];
    for (;;) {
      if (attendu != std::string::npos && recu.size() >= attendu) break;
      if (!lisible(fd)) break;
      const ssize_t n = ::recv(fd, tampon, sizeof tampon, 0);
      if (n <= 0) break;
      recu.append(tampon, static_cast<std::size_t>(n));
      if (attendu == std::string::npos) {
        const auto fin = recu.find("\r\n\r\n");
        // The total is headers, blank line and body: with the blank line found at 100 and a length
        // of 20, reading goes on until 124 bytes. The cut at fin + 2 keeps the line break of the
        // last header.
        if (fin != std::string::npos) attendu = fin + 4 + longueur_annoncee(recu.substr(0, fin + 2));
      }
    }
    return recu;
  }

  void servir(int fd) {
    const std::string requete = recevoir(fd);
    {
      std::lock_guard l(verrou);
      // Recorded before the reply is chosen, so a client that has its answer can already find its
      // request in requetes(). A request cut short by a hang-up is recorded as well.
      requetes.push_back(requete);
    }
    const Reponse r = choisir(requete);
    bool continuer = true;
    // Suspension comes before the delay, so a reply with both starts its delay only once released.
    // If the server stops meanwhile, the connection closes without a byte sent.
    if (r.suspendre) continuer = attendre(std::nullopt, true);
    if (continuer && r.delai.count() > 0) continuer = attendre(r.delai, false);
    if (continuer) repondre(fd, r);
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
    std::lock_guard l(verrou);
    --ouvertes;
  }

  void repondre(int fd, const Reponse& r) {
    std::string entetes = "HTTP/1.1 " + std::to_string(r.statut) + " " + raison(r.statut) +
                          "\r\nContent-Type: application/json\r\n";
    if (r.couper_entetes) {
      // Dropping the last 8 characters leaves the text ending in "applicatio", in the middle of a
      // header line and with no blank line after it.
      envoyer(fd, entetes.substr(0, entetes.size() - 8));
      return;
    }
    if (r.cadrage == Cadrage::Longueur) entetes += "Content-Length: " + std::to_string(r.corps.size()) + "\r\n";
    if (r.cadrage == Cadrage::Morceaux) entetes += "Transfer-Encoding: chunked\r\n";
    entetes += "Connection: close\r\n\r\n";
    envoyer(fd, entetes);

    // Le corps en parts : un octet à la fois quand il goutte, sinon des
    // morceaux de 7 octets (cadrage par morceaux) ou d'un seul tenant.
    const std::size_t pas = r.goutte.count() > 0 ? 1 : (r.cadrage == Cadrage::Morceaux ? 7 : r.corps.size());
    for (std::size_t i = 0; i < r.corps.size(); i += pas) {
      // The pause falls between bytes, not before the first. A stop leaves the body unfinished,
      // without the closing chunk.
      if (i > 0 && r.goutte.count() > 0 && !attendre(r.goutte, false)) return;
      const std::string part = r.corps.substr(i, pas);
      if (r.cadrage == Cadrage::Morceaux) {
        char taille[32];
        // The chunk size is written in hexadecimal, as chunked encoding requires.
        std::snprintf(taille, sizeof taille, "%zx\r\n", part.size());
        envoyer(fd, taille + part + "\r\n");
      } else {
        envoyer(fd, part);
      }
    }
    if (r.cadrage == Cadrage::Morceaux) envoyer(fd, "0\r\n\r\n");
  }

  void accueillir() {
    for (;;) {
      // Waiting happens outside the lock; holding it here would block the connection threads and
      // the destructor.
      if (!lisible(ecoute)) return;
      std::lock_guard l(verrou);
      const int fd = ::accept4(ecoute, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++acceptees;
      // Counted before the thread starts, so the peak includes connections whose request is still
      // being read.
      ouvertes_max = std::max(ouvertes_max, ++ouvertes);
      connexions.emplace_back([this, fd] { servir(fd); });
    }
  }
};

Reponse Reponse::modeles(const std::vector<std::string>& ids) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  Json data = Json::array();
  for (const auto& id : ids) data.push_back(Json{{"id", id}, {"object", "model"}});
  return Reponse{.corps = Json{{"object", "list"}, {"data", data}}.dump()};
}

Reponse Reponse::chat(const Message& m) {
  Json message = Json::object();
  message["role"] = "assistant";
  if (m.content) message["content"] = *m.content;
  if (m.reasoning_content) message["reasoning_content"] = *m.reasoning_content;
  if (m.reasoning) message["reasoning"] = *m.reasoning;
  if (m.thinking) message["thinking"] = *m.thinking;
  Json choix = Json::object();
  choix["index"] = 0;
  choix["message"] = message;
  if (m.finish_reason) choix["finish_reason"] = *m.finish_reason;
  // Json::array forces a one-element list, where plain braces around a single value could be read
  // as the value itself.
  return Reponse{.corps = Json{{"object", "chat.completion"}, {"choices", Json::array({choix})}}.dump()};
}

std::unique_ptr<ServeurModele> ServeurModele::demarrer(bool ipv6) {
  auto etat = std::make_unique<Etat>();
  etat->ipv6 = ipv6;
  etat->arret_fd = ::eventfd(0, EFD_CLOEXEC);
  etat->ecoute = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (etat->ecoute < 0 || etat->arret_fd < 0) {
    if (etat->ecoute >= 0) ::close(etat->ecoute);
    if (etat->arret_fd >= 0) ::close(etat->arret_fd);
    return nullptr;
  }
  const int oui = 1;
  ::setsockopt(etat->ecoute, SOL_SOCKET, SO_REUSEADDR, &oui, sizeof oui);
  sockaddr_storage adresse{};
  socklen_t longueur = 0;
  if (ipv6) {
    ::setsockopt(etat->ecoute, IPPROTO_IPV6, IPV6_V6ONLY, &oui, sizeof oui);
    auto* a = reinterpret_cast<sockaddr_in6*>(&adresse);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    longueur = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&adresse);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    longueur = sizeof(sockaddr_in);
  }
  // The port was left at 0, so the kernel picks a free one and getsockname reads it back. listen
  // comes before the thread starts, so a client can connect as soon as demarrer returns.
  if (::bind(etat->ecoute, reinterpret_cast<sockaddr*>(&adresse), longueur) != 0 || ::listen(etat->ecoute, 64) != 0 ||
      ::getsockname(etat->ecoute, reinterpret_cast<sockaddr*>(&adresse), &longueur) != 0) {
    ::close(etat->ecoute);
    ::close(etat->arret_fd);
    return nullptr;
  }
  etat->port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&adresse)->sin6_port
                          : reinterpret_cast<sockaddr_in*>(&adresse)->sin_port);
  // The thread keeps the raw pointer: moving the unique_ptr below changes the owner, not the
  // address of Etat.
  Etat* e = etat.get();
  etat->accueil = std::thread([e] { e->accueillir(); });
  return std::unique_ptr<ServeurModele>(new ServeurModele(std::move(etat)));
}

ServeurModele::ServeurModele(std::unique_ptr<Etat> etat) : etat_(std::move(etat)) {}

// The order matters: set the flag, wake both kinds of waits, join the accepting thread, then the
// connections. The accepting thread adds to the list of connections, so that list can be walked
// only once it has ended. Etat must outlive all of them.
ServeurModele::~ServeurModele() {
  {
    std::lock_guard l(etat_->verrou);
    etat_->arret = true;
  }
  etat_->reveil.notify_all();
  // Nobody reads the eventfd back, so this one write keeps it readable for every thread that polls
  // it, now or later.
  const std::uint64_t un = 1;
  (void)!::write(etat_->arret_fd, &un, sizeof un);
  etat_->accueil.join();
  // Plus aucune connexion ne s'ajoute : l'accueil est fini.
  for (auto& t : etat_->connexions) t.join();
  ::close(etat_->ecoute);
  ::close(etat_->arret_fd);
}

std::uint16_t ServeurModele::port() const { return etat_->port; }

std::string ServeurModele::endpoint(std::string_view chemin) const {
  return std::string(etat_->ipv6 ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(etat_->port) +
         std::string(chemin);
}

void ServeurModele::sur_invite(std::string morceau, Reponse reponse) {
  std::lock_guard l(etat_->verrou);
  etat_->regles.emplace_back(std::move(morceau), std::move(reponse));
}

void ServeurModele::par_defaut(Reponse reponse) {
  std::lock_guard l(etat_->verrou);
  etat_->defaut = std::move(reponse);
}

void ServeurModele::liberer() {
  {
    std::lock_guard l(etat_->verrou);
    // The flag is not lowered again: after this call, suspended replies no longer wait for the
    // life of this server.
    etat_->libere = true;
  }
  etat_->reveil.notify_all();
}

std::vector<std::string> ServeurModele::requetes() const {
  std::lock_guard l(etat_->verrou);
  return etat_->requetes;
}

std::size_t ServeurModele::connexions() const {
  std::lock_guard l(etat_->verrou);
  return etat_->acceptees;
}

std::size_t ServeurModele::simultanees_max() const {
  std::lock_guard l(etat_->verrou);
  return etat_->ouvertes_max;
}

client_local::Milieu milieu_d_essai() {
  client_local::Milieu m = client_local::Milieu::systeme();
  // Each variable looks unset, so nothing from the machine's environment reaches the client
  // through this hook; the resolver stays the system's.
  m.variable = [](const char*) { return std::optional<std::string>(); };
  m.delai_connexion = std::chrono::milliseconds(2000);
  m.silence_completion = std::chrono::milliseconds(400);
  m.silence_modeles = std::chrono::milliseconds(400);
  return m;
}

PortFerme::PortFerme(bool engorge) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t longueur = sizeof a;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &longueur) != 0) {
    // port_ stays 0 on failure, which tells a caller that nothing was reserved.
    return;
  }
  port_ = ntohs(a.sin_port);
  // Without listen, the bound socket holds the port and connections to it are refused. A failed
  // listen leaves that same behaviour.
  if (!engorge || ::listen(fd_, 0) != 0) return;
  // Une file de longueur nulle tient une connexion ; les suivantes restent
  // sans réponse (le noyau ignore leur SYN tant que la file est pleine).
  for (int i = 0; i < 3; ++i) {
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c < 0) break;
    (void)::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // The sockets stay open until the destructor, since closing them would stop them from holding
    // the queue. They are non-blocking, so connect returns without waiting for an answer.
    en_attente_.push_back(c);
  }
  // Leaves the kernel time to settle these connections before the test tries its own.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

PortFerme::~PortFerme() {
  for (int c : en_attente_) ::close(c);
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace application::essais

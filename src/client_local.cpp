#include "client_local.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <tuple>

#include "json.hpp"
#include "unicode.hpp"

namespace application::client_local {

namespace json = pseudonymisation::json;
namespace unicode = pseudonymisation::unicode;
using Horloge = std::chrono::steady_clock;

namespace {

constexpr std::string_view kRefusAucun =
    "REFUS (fail-closed, ADR-037) : aucun endpoint LLM déclaré. Déclare-le explicitement (config/variable "
    "d'environnement) avant tout envoi de texte réel — pas de destination par défaut.";
constexpr std::string_view kCleAvecSaut =
    "la clé d'API (LLM_CLE_API) contient un saut de ligne : elle n'est pas envoyée.";
// The `{}` is filled by `remplacer` with the finish reason. The body is left out of the message on
// purpose, since it may hold real names.
constexpr std::string_view kSansTexte =
    "réponse du modèle sans texte exploitable (finish_reason={}) — endpoint sans /v1, ou sortie rangée hors des "
    "canaux lus ? (aucun corps affiché : formes réelles)";

// Une réponse plus longue est abandonnée : aucune réponse de modèle n'en
// approche, et un serveur bavard ne doit pas remplir la mémoire.
constexpr std::size_t kTailleMaxReponse = 64u << 20;
// Bound handed to `octet_du_scalaire` when an error body is quoted; its result is the byte length
// kept, so the cut is not simply made at byte 400.
constexpr std::size_t kExtraitStatut = 400;
constexpr std::string_view kArretDemande = "requête à l'assistant arrêtée : arrêt demandé.";

EchecClient echec(SorteEchec sorte, std::string message) { return EchecClient{sorte, std::move(message)}; }

// Un texte entre guillemets, échappé comme une chaîne JSON.
std::string cite(std::string_view texte) {
  // The `replace` handler swaps invalid UTF-8 for U+FFFD. The default strict handler would throw,
  // and this text often comes from a malformed setting that is being reported.
  return json::Json(std::string(texte)).dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

std::string remplacer(std::string_view modele, std::string_view valeur) {
  std::string s(modele);
  // Only the first `{}` is replaced, so braces inside the inserted value are never expanded; a
  // template without `{}` comes back unchanged.
  if (auto p = s.find("{}"); p != std::string::npos) s.replace(p, 2, valeur);
  return s;
}

bool est_blanc(std::string_view texte) { return unicode::rogner(texte).empty(); }

std::string utf8_ou_remplace(std::string octets) {
  // Valid text is returned untouched; only invalid bytes pay for the decode and re-encode, so
  // callers can parse and quote the result as UTF-8.
  if (unicode::est_utf8_valide(octets)) return octets;
  return unicode::encoder(unicode::decoder_valide(octets));
}

bool est_ipv6(const std::string& adresse) {
  in6_addr a{};
  return ::inet_pton(AF_INET6, adresse.c_str(), &a) == 1;
}

// 127.0.0.0/8 ou ::1 ; une adresse IPv4 dans IPv6 (::ffff:127.0.0.1) ne
// compte pas.
bool est_boucle_locale(const std::string& adresse) {
  in_addr a4{};
  if (::inet_pton(AF_INET, adresse.c_str(), &a4) == 1) {
    return (ntohl(a4.s_addr) >> 24) == 127;
  }
  in6_addr a6{};
  if (::inet_pton(AF_INET6, adresse.c_str(), &a6) == 1) return IN6_IS_ADDR_LOOPBACK(&a6);
  return false;
}

// Accepts only what `inet_pton` parses, so a host name that a replaced resolver hands back is
// rejected.
bool est_numerique(const std::string& adresse) {
  in_addr a4{};
  return ::inet_pton(AF_INET, adresse.c_str(), &a4) == 1 || est_ipv6(adresse);
}

std::expected<std::vector<std::string>, std::string> resoudre_systeme(const std::string& hote, std::uint16_t port) {
  addrinfo indices{};
  indices.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  indices.ai_socktype = SOCK_STREAM;
  addrinfo* liste = nullptr;
  const std::string service = std::to_string(port);
  const int code = ::getaddrinfo(hote.c_str(), service.c_str(), &indices, &liste);
  if (code != 0) {
    // For `EAI_SYSTEM` the real cause is in `errno`, which has to be read before another call
    // overwrites it; the other codes have their own text in `gai_strerror`.
    if (code == EAI_SYSTEM) return std::unexpected(std::system_category().message(errno));
    return std::unexpected(std::string(::gai_strerror(code)));
  }
  std::vector<std::string> adresses;
  for (const addrinfo* a = liste; a != nullptr; a = a->ai_next) {
    char tampon[INET6_ADDRSTRLEN] = {};
    const void* brut = nullptr;
    if (a->ai_family == AF_INET) brut = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
    if (a->ai_family == AF_INET6) brut = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
    // `brut` stays null for families other than IPv4 and IPv6, and those entries are skipped. The
    // result can therefore be empty even though getaddrinfo succeeded, which is why callers test
    // for it.
    if (brut == nullptr || ::inet_ntop(a->ai_family, brut, tampon, sizeof tampon) == nullptr) continue;
    std::string texte(tampon);
    // A linear search drops duplicates while keeping the resolver's order, which is the order in
    // which the addresses are later given to libcurl.
    if (std::find(adresses.begin(), adresses.end(), texte) == adresses.end()) adresses.push_back(std::move(texte));
  }
  ::freeaddrinfo(liste);
  return adresses;
}

std::optional<std::string> variable_systeme(const char* nom) {
  const char* v = std::getenv(nom);
  if (v == nullptr) return std::nullopt;
  // The value is copied because the pointer from getenv may stop being valid once the environment
  // changes.
  return std::string(v);
}

// Fills only the functions left empty, so a caller can replace the resolver or the variable lookup
// alone. After this, both can be called without a test; `arret` may still be empty.
Milieu complete(Milieu milieu) {
  if (!milieu.resolveur) milieu.resolveur = resoudre_systeme;
  if (!milieu.variable) milieu.variable = variable_systeme;
  return milieu;
}

// Les triplets (journal, hôte, port) déjà annoncés, pour tout le processus.
// Un journal est reconnu à son bloc de contrôle partagé (`owner_before`),
// qu'aucun autre journal ne peut avoir tant que l'entrée le retient ; les
// entrées des journaux disparus sont oubliées, ce qui ne change rien à ce
// qu'un journal vivant a déjà reçu.
struct Echo {
  std::weak_ptr<pseudonymisation::Progression> journal;
  std::string hote;
  std::uint16_t port;
};

std::mutex& verrou_echos() {
  // A function-local static is created on first use, in a thread-safe way. That covers only its
  // creation: reading or changing the list still needs this mutex.
  static std::mutex verrou;
  return verrou;
}

std::vector<Echo>& echos() {
  static std::vector<Echo> liste;
  return liste;
}

// À appeler sous `verrou_echos()` ; vrai si le triplet est nouveau.
bool inscrire_echo(const ClientLocal::Journal& journal, const std::string& hote, std::uint16_t port) {
  auto& liste = echos();
  // Purging at each registration keeps the list from growing with journals that no longer exist.
  std::erase_if(liste, [](const Echo& e) { return e.journal.expired(); });
  const std::weak_ptr<pseudonymisation::Progression> faible = journal;
  for (const Echo& e : liste) {
    // Two pointers share a control block when neither is ordered before the other. This compares
    // ownership without locking the weak pointers.
    const bool meme = !e.journal.owner_before(faible) && !faible.owner_before(e.journal);
    if (meme && e.hote == hote && e.port == port) return false;
  }
  liste.push_back(Echo{faible, hote, port});
  return true;
}

// Reads a decimal port, with one optional leading plus sign: "+8080" gives 8080, while an empty
// text, as in "host:", is refused. `endpoint` is used only to quote the whole address in the
// error.
Issue<std::uint16_t> lire_port(std::string_view texte, std::string_view endpoint) {
  const auto refus = [&] { return std::unexpected(echec(SorteEchec::Declaration, "port illisible dans " + cite(endpoint))); };
  if (texte.starts_with('+')) texte.remove_prefix(1);
  if (texte.empty()) return refus();
  unsigned long valeur = 0;
  for (char c : texte) {
    if (c < '0' || c > '9') return refus();
    valeur = valeur * 10 + static_cast<unsigned long>(c - '0');
    // Testing after each digit keeps the accumulator small, so a long run of digits cannot
    // overflow it. For "65536", 6553 passes, then 6553 * 10 + 6 = 65536 is refused.
    if (valeur > 65535) return refus();
  }
  return static_cast<std::uint16_t>(valeur);
}

// Le chemin de la ligne de requête : les octets qui n'ont pas leur place
// dans une cible HTTP (blancs, contrôles, hors ASCII) sont encodés en %XX,
// sans quoi un point d'accès pourrait glisser un en-tête dans la requête.
std::string chemin_pour_requete(std::string_view chemin) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string sortie;
  for (unsigned char c : chemin) {
    // Printable ASCII passes as it is, including `%`, so a path that is already encoded is not
    // encoded twice. A space becomes `%20` and the two UTF-8 bytes of é become `%c3%a9`.
    if (c > 0x20 && c < 0x7F) {
      sortie.push_back(static_cast<char>(c));
    } else {
      sortie.push_back('%');
      sortie.push_back(kHex[c >> 4]);
      sortie.push_back(kHex[c & 0xF]);
    }
  }
  return sortie;
}

std::string secondes(std::chrono::milliseconds duree) {
  const auto ms = duree.count();
  std::string s = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    // Adding 1000 and dropping the first digit keeps the leading zeros. For 1050 ms the remainder
    // 50 gives "1050", then "050", trimmed to "05", and the result is "1,05 s".
    std::string decimales = std::to_string(1000 + ms % 1000).substr(1);
    while (decimales.ends_with('0')) decimales.pop_back();
    s += "," + decimales;
  }
  return s + " s";
}

// Accepts null and non-objects by returning null, so lookups can be chained without a test at each
// step. The pointer refers into the parsed tree and lives no longer than it does. If a key is
// repeated, the last value wins.
const json::Noeud* membre(const json::Noeud* n, std::string_view cle) {
  if (n == nullptr || n->sorte != json::Noeud::Sorte::Objet) return nullptr;
  const json::Noeud* trouve = nullptr;
  for (const auto& [nom, valeur] : n->membres) {
    if (nom == cle) trouve = &valeur;
  }
  return trouve;
}

const json::Noeud* premier_element(const json::Noeud* n) {
  if (n == nullptr || n->sorte != json::Noeud::Sorte::Tableau || n->elements.empty()) return nullptr;
  return &n->elements.front();
}

// Treats a missing field, a JSON null, a non-string and a blank string alike, as no text. Text
// that is kept is returned untrimmed.
std::optional<std::string> texte_non_blanc(const json::Noeud* n) {
  if (n == nullptr || n->sorte != json::Noeud::Sorte::Texte || est_blanc(n->texte)) return std::nullopt;
  return n->texte;
}

// Ce que les fonctions de rappel de libcurl notent d'un échange.
struct Suivi {
  std::chrono::milliseconds silence_max{0};
  std::chrono::milliseconds duree_max{0};
  const std::function<bool()>* arret = nullptr;
  // The total duration runs from the construction of this object, so it has to be built just
  // before the transfer and not reused.
  Horloge::time_point debut = Horloge::now();
  bool arrete = false;
  bool trop_lent = false;
  Horloge::time_point dernier_octet = Horloge::now();
  bool connecte = false;
  bool silence = false;
  bool trop_long = false;
  // Last counters seen by `sur_progres`; a difference from these means that bytes have moved since
  // its previous call.
  curl_off_t recus = 0;
  curl_off_t envoyes = 0;
  std::string ligne_statut;
  bool entetes_finis = false;
  std::string corps;
};

// libcurl calls this once the connection is ready and before the request is sent. Restarting the
// silence clock here keeps connection time out of the read wait; that phase has its own timeout.
int quand_connecte(void* donnees, char*, char*, int, int) {
  auto* s = static_cast<Suivi*>(donnees);
  s->connecte = true;
  s->dernier_octet = Horloge::now();
  return CURL_PREREQFUNC_OK;
}

// Called once per header line. Returning anything other than `total` would make libcurl abort the
// transfer.
std::size_t sur_entete(char* octets, std::size_t taille, std::size_t n, void* donnees) {
  auto* s = static_cast<Suivi*>(donnees);
  const std::size_t total = taille * n;
  s->dernier_octet = Horloge::now();
  std::string_view ligne(octets, total);
  if (ligne.starts_with("HTTP/")) {
    while (!ligne.empty() && (ligne.back() == '\n' || ligne.back() == '\r')) ligne.remove_suffix(1);
    s->ligne_statut = std::string(ligne);
    // A new status line reopens the header block. After an interim 100 response and its blank
    // line, the final status replaces the stored one and its own headers must end in turn.
    s->entetes_finis = false;
  } else if (ligne == "\r\n" || ligne == "\n") {
    s->entetes_finis = true;
  }
  return total;
}

std::size_t sur_corps(char* octets, std::size_t taille, std::size_t n, void* donnees) {
  auto* s = static_cast<Suivi*>(donnees);
  const std::size_t total = taille * n;
  s->dernier_octet = Horloge::now();
  // The test comes before the append, so the stored body never exceeds the limit; a body of
  // exactly 64 MiB is still accepted. Returning 0 for a non-empty block makes libcurl fail with a
  // write error, and `trop_long` gives the real reason.
  if (s->corps.size() + total > kTailleMaxReponse) {
    s->trop_long = true;
    return 0;
  }
  s->corps.append(octets, total);
  return total;
}

// L'attente de lecture : le temps depuis le dernier octet échangé, une fois
// la connexion établie (les options de basse vitesse de libcurl feraient
// une moyenne, qu'un filet d'octets tiendrait au-dessus du seuil sans fin).
int sur_progres(void* donnees, curl_off_t, curl_off_t recus, curl_off_t, curl_off_t envoyes) {
  auto* s = static_cast<Suivi*>(donnees);
  // A requested stop is tested before the time limits, so it wins when several conditions hold at
  // once. `arret` may point to an empty function, hence the middle test.
  if (s->arret != nullptr && *s->arret && (*s->arret)()) {
    s->arrete = true;
    return 1;
  }
  const auto maintenant = Horloge::now();
  // Un filet d'octets tiendrait l'attente de lecture sans fin.
  if (s->duree_max.count() > 0 && maintenant - s->debut > s->duree_max) {
    s->trop_lent = true;
    return 1;
  }
  // Sent bytes count as activity too, so a long upload is not taken for a silent server.
  if (recus != s->recus || envoyes != s->envoyes) {
    s->recus = recus;
    s->envoyes = envoyes;
    s->dernier_octet = maintenant;
  }
  // Until `connecte` is set, silence is ignored and only the connection timeout and the total
  // duration apply. A nonzero return makes libcurl abort the transfer.
  if (s->connecte && maintenant - s->dernier_octet > s->silence_max) {
    s->silence = true;
    return 1;
  }
  return 0;
}

// Mène le transfert par l'interface multiple, pour réveiller la fonction
// de progrès au moins toutes les `pas` : curl_easy_perform attend jusqu'à
// une seconde entre deux appels, ce qui décalerait d'autant la fin d'une
// attente de lecture.
CURLcode mener(CURL* e, std::chrono::milliseconds silence_max) {
  // One eighth of the silence limit, held between 10 and 250 ms. A limit of 30000 ms gives 3750,
  // cut to 250; a limit of 200 ms gives 25, so short limits are still noticed promptly.
  const int pas = static_cast<int>(std::clamp<std::int64_t>(silence_max.count() / 8, 10, 250));
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> m(curl_multi_init(), curl_multi_cleanup);
  if (!m || curl_multi_add_handle(m.get(), e) != CURLM_OK) return CURLE_OUT_OF_MEMORY;
  int actifs = 1;
  CURLMcode mc = CURLM_OK;
  while (mc == CURLM_OK) {
    mc = curl_multi_perform(m.get(), &actifs);
    if (mc != CURLM_OK || actifs == 0) break;
    // Waits for socket activity or for `pas`, whichever comes first; the next `curl_multi_perform`
    // then gives the progress callback its chance to stop the transfer.
    mc = curl_multi_poll(m.get(), nullptr, 0, pas, nullptr);
  }
  // Fallback result if the multi interface itself fails. The completion message read below carries
  // the transfer's own result and replaces it.
  CURLcode code = mc == CURLM_OK ? CURLE_OK : CURLE_RECV_ERROR;
  int restants = 0;
  while (CURLMsg* msg = curl_multi_info_read(m.get(), &restants)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) code = msg->data.result;
  }
  // The easy handle must leave the multi handle before either is cleaned up. It stays usable
  // afterwards, and the caller still reads the response code from it.
  curl_multi_remove_handle(m.get(), e);
  return code;
}

// Overloads on the handle type let one deleter serve several `unique_ptr` types, each reaching its
// matching libcurl function.
struct LibererCurl {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

void preparer_http() {
  static std::once_flag fait;
  // `call_once` also makes concurrent first callers wait until initialisation has finished, which
  // a plain flag would not do.
  std::call_once(fait, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Milieu Milieu::systeme() { return complete(Milieu{}); }

Issue<PointAcces> analyser_endpoint(std::optional<std::string_view> endpoint) {
  if (!endpoint || est_blanc(*endpoint)) return std::unexpected(echec(SorteEchec::Declaration, std::string(kRefusAucun)));
  const std::string_view t = unicode::rogner(*endpoint);
  if (!t.starts_with("http://")) {
    return std::unexpected(echec(
        SorteEchec::Schema,
        "REFUS : ce client est raw TCP sans TLS — seul le schéma http:// est accepté (reçu " + cite(t) +
            "). Un endpoint https:// direct exige une pile TLS (chantier séparé, ADR-037 §4) ; pour un serveur "
            "souverain distant, passe par un tunnel SSH (entrée locale http)."));
  }
  std::string_view reste = t.substr(7);
  while (reste.ends_with('/')) reste.remove_suffix(1);
  const auto barre = reste.find('/');
  const std::string_view autorite = reste.substr(0, barre);
  PointAcces pa;
  if (barre != std::string_view::npos) pa.chemin_base = std::string(reste.substr(barre));

  std::optional<std::string_view> texte_port;
  // Brackets are handled first because an IPv6 address contains colons itself, which the search
  // for a port separator would otherwise hit.
  if (autorite.starts_with('[')) {
    const auto fin = autorite.find(']');
    if (fin == std::string_view::npos) {
      return std::unexpected(echec(SorteEchec::Declaration, "adresse IPv6 mal formée dans " + cite(t)));
    }
    pa.hote = std::string(autorite.substr(1, fin - 1));
    const std::string_view apres = autorite.substr(fin + 1);
    if (apres.starts_with(':')) texte_port = apres.substr(1);
  } else if (const auto deux_points = autorite.rfind(':'); deux_points != std::string_view::npos) {
    pa.hote = std::string(autorite.substr(0, deux_points));
    texte_port = autorite.substr(deux_points + 1);
  } else {
    pa.hote = std::string(autorite);
  }
  // Without a port text, the default of 80 from `PointAcces` stays.
  if (texte_port) {
    auto port = lire_port(*texte_port, t);
    if (!port) return std::unexpected(std::move(port.error()));
    pa.port = *port;
  }
  return pa;
}

Issue<ClientLocal> ClientLocal::depuis_endpoint_declare_avec(std::optional<std::string_view> endpoint,
                                                             Journal journal, Milieu milieu) {
  auto pa = analyser_endpoint(endpoint);
  if (!pa) return std::unexpected(std::move(pa.error()));
  preparer_http();
  milieu = complete(std::move(milieu));

  // This resolution only proves that the host has an address, so a bad name fails at construction.
  // The addresses are not kept, since requests resolve again.
  auto adresses = milieu.resolveur(pa->hote, pa->port);
  if (!adresses) {
    return std::unexpected(
        echec(SorteEchec::Resolution, "hôte " + cite(pa->hote) + " irrésoluble : " + adresses.error()));
  }
  if (adresses->empty()) {
    return std::unexpected(echec(SorteEchec::Resolution, "hôte " + cite(pa->hote) + " ne résout vers aucune adresse"));
  }

  ClientLocal client;
  client.hote_ = std::move(pa->hote);
  client.port_ = pa->port;
  client.chemin_base_ = std::move(pa->chemin_base);
  client.journal_ = std::move(journal);

  // Held until the function returns, so checking the list and announcing form one step, and two
  // threads cannot announce the same triplet. The variable lookup and the journal's `message` run
  // under it, so neither may build a client: the mutex is not recursive.
  std::lock_guard verrou(verrou_echos());
  // Une valeur hors UTF-8 est illisible, comme une valeur absente.
  auto cle = milieu.variable("LLM_CLE_API");
  if (cle && unicode::est_utf8_valide(*cle) && !est_blanc(*cle)) {
    // Un saut de ligne dans la clé ajouterait un en-tête à chaque requête.
    if (cle->find_first_of("\r\n") != std::string::npos) {
      return std::unexpected(echec(SorteEchec::Declaration, std::string(kCleAvecSaut)));
    }
    client.cle_api_ = std::move(*cle);
  }
  // The message says only that a key is present, never its value. With no journal, nothing is
  // recorded in the list.
  if (client.journal_ && inscrire_echo(client.journal_, client.hote_, client.port_)) {
    client.journal_->message("→ ClientLocal : endpoint déclaré " + client.hote_ + ":" + std::to_string(client.port_) +
                                 " (http, destination souveraine de l'opérateur — ADR-037)" +
                                 (client.cle_api_ ? ", clé API présente (LLM_CLE_API)" : ""),
                             true);
  }
  // Moved last, because `milieu.variable` is still needed above to read the key.
  client.milieu_ = std::move(milieu);
  return client;
}

// Written by hand because an atomic cannot be moved; its count is copied, so a moved client does
// not repeat its warning. A new field must be added here, or it would silently take its default
// value after a move.
ClientLocal::ClientLocal(ClientLocal&& autre) noexcept
    : hote_(std::move(autre.hote_)),
      port_(autre.port_),
      chemin_base_(std::move(autre.chemin_base_)),
      effort_(std::move(autre.effort_)),
      cle_api_(std::move(autre.cle_api_)),
      journal_(std::move(autre.journal_)),
      milieu_(std::move(autre.milieu_)),
      avertissements_(autre.avertissements_.load()) {}

Issue<AdresseResolue> ClientLocal::resoudre() const {
  auto adresses = milieu_.resolveur(hote_, port_);
  if (!adresses) return std::unexpected(echec(SorteEchec::Resolution, "résolution : " + adresses.error()));
  if (adresses->empty()) return std::unexpected(echec(SorteEchec::Resolution, "aucune adresse"));
  for (const auto& a : *adresses) {
    // One unreadable address rejects the whole list. These strings go into libcurl's resolve
    // entry, which takes numeric addresses.
    if (!est_numerique(a)) return std::unexpected(echec(SorteEchec::Resolution, "résolution : adresse illisible " + cite(a)));
  }
  AdresseResolue r;
  r.premiere = adresses->front();
  r.boucle_locale = std::all_of(adresses->begin(), adresses->end(), est_boucle_locale);
  r.toutes = std::move(*adresses);
  return r;
}

// Both callers fill this by position, so reordering the fields changes what they pass.
struct ClientLocal::Requete {
  std::string chemin;
  std::optional<std::string> corps;  // POST s'il est là, GET sinon
  std::chrono::milliseconds silence_max;
  bool avec_effort = false;
  AdresseResolue adresses;
  std::chrono::milliseconds duree_max{0};
};

// Performs one request on fresh handles and returns the body of a 200 response. It writes no
// client field, which lets several threads run it on the same client.
Issue<std::string> ClientLocal::echanger(const Requete& requete) const {
  const auto preparation = [](std::string detail) {
    return std::unexpected(echec(SorteEchec::Connexion, "connexion au modèle local impossible : " + detail));
  };
  std::unique_ptr<CURL, LibererCurl> h(curl_easy_init());
  std::unique_ptr<CURLU, LibererCurl> url(curl_url());
  if (!h || !url) return preparation("libcurl indisponible");

  const bool hote_ipv6 = est_ipv6(hote_);
  const std::string hote_url = hote_ipv6 ? "[" + hote_ + "]" : hote_;
  const std::string chemin = chemin_pour_requete(requete.chemin.empty() ? "/" : requete.chemin);
  // Setting the parts one by one keeps the port and path from being parsed out of the host text. A
  // part that libcurl rejects is reported as a declaration error before anything is sent.
  for (auto [partie, valeur] : {std::pair{CURLUPART_SCHEME, std::string("http")}, std::pair{CURLUPART_HOST, hote_url},
                                std::pair{CURLUPART_PORT, std::to_string(port_)}, std::pair{CURLUPART_PATH, chemin}}) {
    if (const CURLUcode c = curl_url_set(url.get(), partie, valeur.c_str(), 0); c != CURLUE_OK) {
      return std::unexpected(echec(SorteEchec::Declaration,
                                   "adresse de l'assistant inutilisable (" + cite(hote_url) + ") : " + curl_url_strerror(c)));
    }
  }

  // La connexion ne va qu'aux adresses résolues et classées ici : libcurl
  // ne résout rien lui-même. Une adresse IPv6 littérale est sa propre
  // résolution.
  std::unique_ptr<curl_slist, LibererCurl> resolution;
  if (!hote_ipv6) {
    std::string entree = hote_ + ":" + std::to_string(port_) + ":";
    for (std::size_t i = 0; i < requete.adresses.toutes.size(); ++i) {
      const std::string& a = requete.adresses.toutes[i];
      if (i > 0) entree += ",";
      entree += est_ipv6(a) ? "[" + a + "]" : a;
    }
    resolution.reset(curl_slist_append(nullptr, entree.c_str()));
  }

  std::vector<std::string> lignes = {"Host: " + hote_url + ":" + std::to_string(port_)};
  if (cle_api_) lignes.push_back("Authorization: Bearer " + *cle_api_);
  if (requete.corps) {
    lignes.push_back("Content-Type: application/json");
    lignes.push_back("Content-Length: " + std::to_string(requete.corps->size()));
  }
  lignes.push_back("Connection: close");
  // Un en-tête vide retire celui que libcurl ajouterait de lui-même.
  lignes.push_back("Accept:");
  // Otherwise libcurl may add "Expect: 100-continue" to a large POST and wait for the server's
  // go-ahead before sending the body.
  lignes.push_back("Expect:");
  std::unique_ptr<curl_slist, LibererCurl> entetes;
  for (const auto& l : lignes) {
    curl_slist* suite = curl_slist_append(entetes.get(), l.c_str());
    if (suite == nullptr) return preparation("mémoire épuisée");
    // `curl_slist_append` returns the same head once the list exists. Ownership must be released
    // first, or `reset` would free the list it is about to keep. If the append fails, `entetes`
    // still owns the old list and frees it.
    entetes.release();
    entetes.reset(suite);
  }

  // Catches a stop requested during resolution, before a connection is opened.
  if (milieu_.arret && milieu_.arret()) return std::unexpected(echec(SorteEchec::Arret, std::string(kArretDemande)));
  Suivi suivi;
  suivi.silence_max = requete.silence_max;
  suivi.duree_max = requete.duree_max;
  suivi.arret = &milieu_.arret;
  char erreur[CURL_ERROR_SIZE] = {};
  CURL* e = h.get();
  bool ok = curl_easy_setopt(e, CURLOPT_CURLU, url.get()) == CURLE_OK;
  // After one failure the remaining options are skipped, and the single test below reports it. The
  // value reaches a variadic function, so its type must be exact: numeric options need a long,
  // hence the `L` suffixes.
  const auto option = [&](CURLoption o, auto valeur) { ok = ok && curl_easy_setopt(e, o, valeur) == CURLE_OK; };
  option(CURLOPT_PROTOCOLS_STR, "http");
  option(CURLOPT_REDIR_PROTOCOLS_STR, "http");
  // A redirect comes back as its own 3xx status and ends as a `Statut` failure.
  option(CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps libcurl from collapsing "/../" or "/./" in the declared path.
  option(CURLOPT_PATH_AS_IS, 1L);
  // Une chaîne vide coupe tout mandataire, même nommé par l'environnement.
  option(CURLOPT_PROXY, "");
  option(CURLOPT_NOPROXY, "*");
  option(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  // Keeps libcurl from using signals, which are unsuitable in a program with several threads.
  option(CURLOPT_NOSIGNAL, 1L);
  option(CURLOPT_FORBID_REUSE, 1L);
  option(CURLOPT_FRESH_CONNECT, 1L);
  option(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(milieu_.delai_connexion.count()));
  // libcurl keeps a pointer to this buffer, and likewise to the URL handle, both lists, the POST
  // body and `suivi`. All of them must stay alive until `mener` returns.
  option(CURLOPT_ERRORBUFFER, erreur);
  option(CURLOPT_HTTPHEADER, entetes.get());
  if (resolution) option(CURLOPT_RESOLVE, resolution.get());
  option(CURLOPT_PREREQFUNCTION, quand_connecte);
  option(CURLOPT_PREREQDATA, &suivi);
  option(CURLOPT_HEADERFUNCTION, sur_entete);
  option(CURLOPT_HEADERDATA, &suivi);
  option(CURLOPT_WRITEFUNCTION, sur_corps);
  option(CURLOPT_WRITEDATA, &suivi);
  // Progress calls are off by default. Without this line, `sur_progres` would not run, and neither
  // the stop request nor the silence and total limits would take effect.
  option(CURLOPT_NOPROGRESS, 0L);
  option(CURLOPT_XFERINFOFUNCTION, sur_progres);
  option(CURLOPT_XFERINFODATA, &suivi);
  if (requete.corps) {
    option(CURLOPT_POST, 1L);
    option(CURLOPT_POSTFIELDS, requete.corps->c_str());
    // The explicit size spares libcurl from measuring the body as a C string.
    option(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(requete.corps->size()));
  } else {
    option(CURLOPT_HTTPGET, 1L);
  }
  if (!ok) return preparation("option de libcurl refusée");

  const CURLcode code = mener(e, suivi.silence_max);
  const std::string detail = erreur[0] != '\0' ? std::string(erreur) : std::string(curl_easy_strerror(code));
  if (code == CURLE_OK && !suivi.entetes_finis) {
    // libcurl rend une réponse coupée dans ses en-têtes comme finie.
    return std::unexpected(echec(SorteEchec::Lecture, "réponse HTTP sans séparateur d'en-têtes"));
  }
  if (code != CURLE_OK) {
    // Our own flags are read before libcurl's code, because a callback abort gives the same code
    // whether the cause was a stop, the total duration or silence.
    if (suivi.arrete) return std::unexpected(echec(SorteEchec::Arret, std::string(kArretDemande)));
    if (suivi.trop_lent) {
      return std::unexpected(echec(SorteEchec::Lecture, "lecture : réponse toujours inachevée après " +
                                                            secondes(suivi.duree_max) + ", abandonnée"));
    }
    if (suivi.silence) {
      return std::unexpected(
          echec(SorteEchec::Lecture, "lecture : délai dépassé, rien reçu pendant " + secondes(suivi.silence_max)));
    }
    if (suivi.trop_long) {
      return std::unexpected(echec(SorteEchec::Lecture, "lecture : réponse de plus de " +
                                                            std::to_string(kTailleMaxReponse >> 20) + " Mio, abandonnée"));
    }
    // If `quand_connecte` never ran, the request was not sent, so whatever the code, this is a
    // connection failure.
    if (!suivi.connecte || code == CURLE_COULDNT_CONNECT) {
      return std::unexpected(echec(SorteEchec::Connexion, "connexion au modèle local impossible : " + detail));
    }
    if (code == CURLE_SEND_ERROR) return std::unexpected(echec(SorteEchec::Envoi, "envoi : " + detail));
    if (!suivi.entetes_finis && (code == CURLE_GOT_NOTHING || code == CURLE_PARTIAL_FILE ||
                                 code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_RECV_ERROR)) {
      return std::unexpected(echec(SorteEchec::Lecture, "réponse HTTP sans séparateur d'en-têtes"));
    }
    return std::unexpected(echec(SorteEchec::Lecture, "lecture : " + detail));
  }

  long statut = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &statut);
  std::string corps = utf8_ou_remplace(std::move(suivi.corps));
  // Only 200 counts as success; other statuses, even 204, become failures.
  if (statut == 200) return corps;
  // A 400 is blamed on the reasoning effort only if the request carried one. It has its own kind,
  // so a caller can tell it from other refusals.
  if (statut == 400 && requete.avec_effort) {
    return std::unexpected(echec(SorteEchec::EffortRefuse, "le modèle local a refusé la requête (" + suivi.ligne_statut +
                                                         ") — il n'accepte peut-être pas d'effort de raisonnement : "
                                                         "videz ce réglage."));
  }
  const std::string_view rogne = unicode::rogner(corps);
  const std::string extrait(rogne.substr(0, unicode::octet_du_scalaire(rogne, kExtraitStatut)));
  if (extrait.empty()) {
    return std::unexpected(echec(SorteEchec::Statut, "le modèle local a répondu : " + suivi.ligne_statut + " (corps vide)"));
  }
  return std::unexpected(
      echec(SorteEchec::Statut, "le modèle local a répondu : " + suivi.ligne_statut + " — " + extrait));
}

Issue<std::string> ClientLocal::demander_modeles() const {
  auto adresses = resoudre();
  if (!adresses) return std::unexpected(std::move(adresses.error()));
  // No body makes this a GET, and `false` keeps a 400 from being attributed to the reasoning
  // effort.
  return echanger(Requete{chemin_base_ + "/models", std::nullopt, milieu_.silence_modeles, false, std::move(*adresses),
                          milieu_.duree_max_modeles});
}

Issue<ReponseModele> ClientLocal::completion(std::string_view modele, std::string_view invite, std::string_view motif,
                                             std::uint32_t max_jetons, double temperature) const {
  auto adresses = resoudre();
  if (!adresses) return std::unexpected(std::move(adresses.error()));
  // Rien n'est bloqué : l'opérateur a choisi cette destination. Mais le
  // premier envoi hors de la machine se voit sur la page.
  if (!adresses->boucle_locale && avertissements_.fetch_add(1) == 0 && journal_) {
    journal_->message("⚠ FORMES RÉELLES EN CLAIR vers un endpoint NON-LOOPBACK (" + hote_ + ":" +
                          std::to_string(port_) + ") — " + std::string(motif) +
                          ". Destination souveraine déclarée par l'opérateur (ADR-037) : aucun blocage.\n"
                          "  (signalé une seule fois pour ce client ; `avertissements_emis()` en tient le compte)",
                      false);
  }

  // `effort_` shapes both the body and the reading of a 400. It has no lock, so `fixer_effort`
  // must not run while another thread is in a completion.
  auto texte = echanger(Requete{chemin_base_ + "/chat/completions",
                                corps_completion(modele, invite, max_jetons, temperature, effort_),
                                milieu_.silence_completion, effort_.has_value(), std::move(*adresses),
                                milieu_.duree_max_completion});
  if (!texte) return std::unexpected(std::move(texte.error()));

  auto racine = json::analyser(*texte);
  if (!racine) return std::unexpected(echec(SorteEchec::Reponse, "réponse du modèle illisible : " + racine.error()));
  // `choix` and the nodes found from it point into `racine`, which must outlive them. Missing or
  // wrongly typed levels simply give null.
  const json::Noeud* choix = premier_element(membre(&*racine, "choices"));
  ReponseModele reponse;
  const json::Noeud* fin = membre(choix, "finish_reason");
  // A null or absent finish reason becomes "inconnu", so the messages below always have something
  // to show.
  reponse.fin = (fin != nullptr && fin->sorte == json::Noeud::Sorte::Texte) ? fin->texte : "inconnu";
  const json::Noeud* message = membre(choix, "message");
  if (message == nullptr) {
    return std::unexpected(echec(SorteEchec::Reponse,
                                 remplacer("réponse du modèle sans /choices/0/message (finish_reason={}) — endpoint "
                                           "sans /v1 ? (aucun corps affiché : formes réelles)",
                                           reponse.fin)));
  }
  // Servers name this channel differently. All non-blank ones are kept in this order, separated by
  // a newline, rather than stopping at the first.
  for (std::string_view canal : {"reasoning_content", "reasoning", "thinking"}) {
    if (auto t = texte_non_blanc(membre(message, canal))) {
      if (!reponse.raisonnement.empty()) reponse.raisonnement += "\n";
      reponse.raisonnement += *t;
    }
  }
  // Le verdict se lit dans le contenu seul : un raisonnement peut citer
  // chacune des réponses possibles.
  if (auto contenu = texte_non_blanc(membre(message, "content"))) reponse.texte = sans_blocs_de_reflexion(*contenu);
  // Un modèle qui n'a parlé que dans son raisonnement a répondu : l'appelant
  // n'y lit pas de verdict (réponse illisible, coupée si "length"), ce
  // n'est pas un appel raté.
  if (est_blanc(reponse.texte) && reponse.raisonnement.empty()) {
    // Example: the content "<think>abc" with finish reason "length" is emptied by
    // `sans_blocs_de_reflexion`; with no reasoning channel it is reported as `Coupee`. With "stop"
    // it would be `Reponse`.
    return std::unexpected(
        echec(reponse.fin == "length" ? SorteEchec::Coupee : SorteEchec::Reponse, remplacer(kSansTexte, reponse.fin)));
  }
  return reponse;
}

std::string corps_completion(std::string_view modele, std::string_view invite, std::uint32_t max_jetons,
                             double temperature, const std::optional<std::string>& effort) {
  json::Json corps = json::Json::object();
  corps["chat_template_kwargs"] = json::Json::object({{"enable_thinking", false}});
  corps["max_tokens"] = max_jetons;
  json::Json message = json::Json::object();
  message["content"] = std::string(invite);
  message["role"] = "user";
  corps["messages"] = json::Json::array({std::move(message)});
  corps["model"] = std::string(modele);
  // Without an effort the key is left out altogether, not sent as null.
  if (effort) corps["reasoning_effort"] = *effort;
  // `completion` parses the reply as a single JSON document, which a streamed response would not
  // be.
  corps["stream"] = false;
  corps["temperature"] = temperature;
  return json::ecrire_compact(corps);
}

std::string sans_blocs_de_reflexion(std::string texte) {
  for (auto [ouvrante, fermante] : {std::pair{std::string_view("<think>"), std::string_view("</think>")},
                                    std::pair{std::string_view("<reasoning>"), std::string_view("</reasoning>")}}) {
    for (;;) {
      const auto debut = texte.find(ouvrante);
      if (debut == std::string::npos) break;
      // The search starts after the opening tag, so an earlier stray closing tag is not matched
      // and stays in the text.
      const auto fin = texte.find(fermante, debut + ouvrante.size());
      if (fin == std::string::npos) {
        // A block that never closes, as when the output is cut, takes everything after it:
        // "Oui<think>abc" leaves "Oui".
        texte.resize(debut);
        break;
      }
      // The newline keeps the text on either side apart: "a<think>x</think>b" gives "a\nb". It
      // also stops the two sides from joining into a new tag. Each pass shortens the text, so the
      // loop ends.
      texte.replace(debut, fin + fermante.size() - debut, "\n");
    }
  }
  return texte;
}

}  // namespace application::client_local

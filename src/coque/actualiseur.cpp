/*
 * Looks for a newer release over https, then downloads it, checks its signature and puts it in
 * place of the executable. lire_publication checks the settings and fetches the manifest; chercher
 * stores the result in offre_, which telecharger_et_installer takes up, or reads the publication
 * itself when there is none. The program is written to a temporary file beside the executable,
 * mapped for verification, and renamed over the old one only after the checks pass. installation_
 * admits one installation at a time, while offre_verrou_ guards offre_ and is not held during
 * transfers. arret_ interrupts either transfer.
 */
#include "actualiseur.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "pseudonymisation/src/fichiers.hpp"

namespace coque {

namespace {

namespace maj = mise_a_jour;

constexpr std::string_view kTropGrande = "la mise à jour dépasse la taille permise : rien n'a été installé.";

// State shared by obtenir and its two curl callbacks, which receive it as a bare pointer. curl
// reports any refused chunk as the same write error, so `trop` and `ecriture_ratee` remember which
// reason it was.
struct Transfert {
  std::function<bool(std::string_view)> ecrire;  // faux : échec d'écriture
  std::uint64_t recu = 0;
  std::uint64_t max = 0;
  bool trop = false;
  bool ecriture_ratee = false;
  const std::atomic<bool>* arret = nullptr;
};

// Returning less than n makes curl abandon the transfer.
std::size_t sur_donnees(char* donnees, std::size_t taille, std::size_t nombre, void* utilisateur) {
  auto& t = *static_cast<Transfert*>(utilisateur);
  const std::size_t n = taille * nombre;
  // Tested before writing, so the excess chunk never reaches the destination, even if the server
  // announced no length. With max 1000 and 900 received, a chunk of 100 passes and one of 101 is
  // refused.
  if (t.recu + n > t.max) {
    t.trop = true;
    return 0;
  }
  t.recu += n;
  if (!t.ecrire(std::string_view(donnees, n))) {
    t.ecriture_ratee = true;
    return 0;
  }
  return n;
}

// A nonzero return aborts the transfer. curl also calls this while no data arrives, so a stop
// request works on a stalled connection.
int sur_progres(void* utilisateur, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto& t = *static_cast<Transfert*>(utilisateur);
  return t.arret->load() ? 1 : 0;
}

void initialiser_curl() {
  // A local static is initialised once, even if several threads arrive together, which global curl
  // setup needs.
  static const bool fait = [] { return curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }();
  (void)fait;
}

// Un GET en https, sans redirection ; `max` octets au plus. Les textes
// d'échec disent ce que l'usager peut en comprendre.
std::expected<void, std::string> obtenir(const std::string& url, const std::filesystem::path& fichier_ac,
                                         std::uint64_t max, std::function<bool(std::string_view)> ecrire,
                                         const std::atomic<bool>& arret, std::string_view trop_grand) {
  initialiser_curl();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), curl_easy_cleanup);
  if (!h) return std::unexpected("la connexion au serveur des mises à jour n'a pas pu être préparée.");
  // Lives on the stack: the callbacks run inside curl_easy_perform, so it outlasts their use.
  Transfert t{std::move(ecrire), 0, max, false, false, &arret};
  CURL* c = h.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // A redirect is not followed: a 302 comes back as the final answer and fails the status test
  // below.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // The two checks complement each other: this one validates the certificate chain, the next
  // requires the certificate to name the host.
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  // An empty path leaves curl's default certificate store in use.
  if (!fichier_ac.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, fichier_ac.c_str());
  // Limits the connection phase only. No total duration is set, so a slow but steady download can
  // finish.
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 10L);
  // Un serveur qui ne donne plus rien pendant 30 s est abandonné.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 30L);
  // Refuses on the announced length, before the body; sur_donnees covers lengths that are not
  // announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max));
  curl_easy_setopt(c, CURLOPT_USERAGENT, "calvendre-pseudo");
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sur_donnees);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  // Progress is off by default, and without this line sur_progres would not be called.
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, sur_progres);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  const CURLcode code = curl_easy_perform(c);
  long statut = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &statut);
  // The flags are read before the code, which would otherwise send both cases to the general
  // message.
  if (t.trop || code == CURLE_FILESIZE_EXCEEDED) return std::unexpected(std::string(trop_grand));
  if (t.ecriture_ratee) return std::unexpected("la mise à jour ne s'écrit pas sur le disque : rien n'a été installé.");
  switch (code) {
    case CURLE_OK:
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
      return std::unexpected("le serveur des mises à jour ne répond pas.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return std::unexpected("le certificat du serveur des mises à jour n'est pas reconnu : rien n'a été installé.");
    case CURLE_SSL_CONNECT_ERROR:
      return std::unexpected("la connexion sécurisée au serveur des mises à jour a échoué.");
    case CURLE_PARTIAL_FILE:
      return std::unexpected("le téléchargement de la mise à jour est incomplet : rien n'a été installé.");
    case CURLE_ABORTED_BY_CALLBACK:
      return std::unexpected("la mise à jour a été interrompue : rien n'a été installé.");
    default:
      return std::unexpected("la connexion au serveur des mises à jour a échoué (code " + std::to_string(code) + ").");
  }
  // curl counts a 404 as a successful transfer, so the status is tested apart. The body has
  // already gone through `ecrire` by then: on error, the caller must discard what it received.
  if (statut != 200) {
    return std::unexpected("le serveur des mises à jour a répondu " + std::to_string(statut) + ".");
  }
  return {};
}

// The .invalid domain is reserved and never resolves, so such an address counts as not configured.
// "maj.invalid" matches, "invalid.example" does not.
bool hote_reserve(const maj::Origine& origine) {
  return origine.hote == "invalid" || origine.hote.ends_with(".invalid");
}

// Un fichier temporaire à côté de l'exécutable, effacé à la fin sauf s'il a
// été posé.
class Temporaire {
 public:
  explicit Temporaire(const std::filesystem::path& executable) {
    // Same folder as the executable, hence the same file system, which rename requires. mkostemp
    // replaces the X's in place, so `modele` then holds the real name.
    std::string modele = (executable.parent_path() / ".calvendre-pseudo-maj-XXXXXX").string();
    fd_ = mkostemp(modele.data(), O_CLOEXEC);
    if (fd_ >= 0) chemin_ = modele;
  }
  ~Temporaire() {
    if (fd_ >= 0) close(fd_);
    if (!chemin_.empty()) unlink(chemin_.c_str());
  }
  Temporaire(const Temporaire&) = delete;
  Temporaire& operator=(const Temporaire&) = delete;

  int fd() const { return fd_; }
  const std::string& chemin() const { return chemin_; }
  // Some file systems report a write error only on closing, hence the returned result. The
  // descriptor is forgotten even on failure, so the destructor does not close it twice.
  bool fermer() {
    const int r = close(fd_);
    fd_ = -1;
    return r == 0;
  }
  // Call only after a successful rename: the old name is forgotten, and the destructor has nothing
  // left to delete.
  void pose() { chemin_.clear(); }

 private:
  int fd_ = -1;
  std::string chemin_;
};

// Le contenu du fichier, le temps de le vérifier.
class Projection {
 public:
  Projection(int fd, std::size_t taille) : taille_(taille) {
    // mmap refuses a length of zero, so an empty file is left unmapped and still counts as
    // readable.
    if (taille_ == 0) return;
    void* p = mmap(nullptr, taille_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) donnees_ = static_cast<const unsigned char*>(p);
  }
  ~Projection() {
    if (donnees_ != nullptr) munmap(const_cast<unsigned char*>(donnees_), taille_);
  }
  Projection(const Projection&) = delete;
  Projection& operator=(const Projection&) = delete;

  bool lisible() const { return taille_ == 0 || donnees_ != nullptr; }
  // The span is valid only while this object lives.
  std::span<const unsigned char> octets() const { return {donnees_, donnees_ ? taille_ : 0}; }

 private:
  const unsigned char* donnees_ = nullptr;
  std::size_t taille_ = 0;
};

}  // namespace

Actualiseur::Actualiseur(ReglagesMiseAJour reglages) : reglages_(std::move(reglages)) {}

// Tests the folder, not the file, because replacing by rename needs write permission on the
// folder. A missing folder is not taken for a system installation.
bool Actualiseur::installe_par_le_systeme() const {
  const std::filesystem::path dossier = reglages_.executable.parent_path();
  if (dossier.empty()) return false;
  return ::access(dossier.c_str(), W_OK) != 0 && errno != ENOENT;
}

// An empty optional means that nothing newer is published. Settings are checked before any network
// access.
std::expected<std::optional<mise_a_jour::Manifeste>, std::string> Actualiseur::lire_publication() {
  if (reglages_.cle_publique.empty()) return std::unexpected(std::string(kNonConfigurees));
  const auto origine = maj::lire_origine(reglages_.origine);
  if (!origine) return std::unexpected(origine.error());
  if (hote_reserve(*origine)) return std::unexpected(std::string(kNonConfigurees));
  // The key is not used here, but an unreadable one stops the search before it offers an update
  // that could not be verified.
  if (const auto cle = maj::lire_cle_publique(reglages_.cle_publique); !cle) return std::unexpected(cle.error());
  const auto courante = maj::lire_version(reglages_.version_courante);
  if (!courante) return std::unexpected("la version de ce programme est illisible.");

  std::string base = reglages_.origine;
  while (base.ends_with('/')) base.pop_back();
  std::string texte;
  auto obtenu = obtenir(base + std::string(maj::kChemin), reglages_.fichier_ac, maj::kTailleMaxManifeste,
                        [&](std::string_view morceau) {
                          texte.append(morceau);
                          return true;
                        },
                        arret_, "la description de la mise à jour est illisible : elle est trop longue.");
  if (!obtenu) return std::unexpected(obtenu.error());
  auto manifeste = maj::lire_manifeste(texte, *origine);
  if (!manifeste) return std::unexpected(manifeste.error());
  if (!maj::precede(*courante, manifeste->version_lue)) return std::optional<maj::Manifeste>();
  return std::optional<maj::Manifeste>(std::move(*manifeste));
}

std::expected<std::optional<OffreMiseAJour>, std::string> Actualiseur::chercher() {
  auto publication = lire_publication();
  if (!publication) return std::unexpected(publication.error());
  // Locked only after the network exchange. An empty result erases the former offer, while an
  // error leaves it untouched.
  std::lock_guard verrou(offre_verrou_);
  offre_ = *publication;
  if (!offre_) return std::optional<OffreMiseAJour>();
  return std::optional<OffreMiseAJour>(OffreMiseAJour{offre_->version, offre_->notes});
}

std::expected<void, std::string> Actualiseur::telecharger_et_installer() {
  // A second request fails at once instead of waiting for the first.
  std::unique_lock seul(installation_, std::try_to_lock);
  if (!seul.owns_lock()) return std::unexpected("une installation de mise à jour est déjà en cours.");

  std::optional<maj::Manifeste> manifeste;
  {
    std::lock_guard verrou(offre_verrou_);
    // A copy, so a search running meanwhile cannot change the manifest being installed.
    manifeste = offre_;
  }
  if (!manifeste) {
    auto publication = lire_publication();
    if (!publication) return std::unexpected(publication.error());
    manifeste = std::move(*publication);
  }
  const auto courante = maj::lire_version(reglages_.version_courante);
  // Checked again even for a stored offer; this also covers a publication that turned out to hold
  // nothing newer.
  if (!manifeste || !courante || !maj::precede(*courante, manifeste->version_lue)) {
    return std::unexpected("aucune version plus récente n'est publiée : rien n'a été installé.");
  }
  const auto cle = maj::lire_cle_publique(reglages_.cle_publique);
  if (!cle) return std::unexpected(cle.error());
  // Une signature illisible n'a pas besoin du téléchargement pour échouer.
  const auto signature = maj::lire_signature(manifeste->signature);
  if (!signature) return std::unexpected(signature.error());

  struct stat ancien {};
  if (stat(reglages_.executable.c_str(), &ancien) != 0 || !S_ISREG(ancien.st_mode)) {
    return std::unexpected(std::string(kNonRemplacable));
  }
  // Created before the download, so a folder that refuses writing costs no transfer. Each early
  // return below deletes the file through the destructor.
  Temporaire temporaire(reglages_.executable);
  if (temporaire.fd() < 0) return std::unexpected(std::string(kNonRemplacable));

  const int fd = temporaire.fd();
  auto obtenu = obtenir(manifeste->url, reglages_.fichier_ac, reglages_.taille_max,
                        [fd](std::string_view morceau) {
                          return pseudonymisation::fichiers::ecrire_tout(fd, morceau) == 0;
                        },
                        arret_, kTropGrande);
  if (!obtenu) return std::unexpected(obtenu.error());

  struct stat recu {};
  if (fstat(fd, &recu) != 0) return std::unexpected("la mise à jour téléchargée ne se relit pas : rien n'a été installé.");
  {
    // The block ends the mapping before the file is closed and renamed. Verification reads back
    // what the file holds, not the chunks as received.
    Projection contenu(fd, static_cast<std::size_t>(recu.st_size));
    if (!contenu.lisible()) {
      return std::unexpected("la mise à jour téléchargée ne se relit pas : rien n'a été installé.");
    }
    if (auto ok = maj::verifier(*cle, *signature, contenu.octets()); !ok) return std::unexpected(ok.error());
  }
  // La signature globale couvre ce commentaire : il dit la version signée.
  if (signature->commentaire_de_confiance != maj::commentaire_attendu(manifeste->version)) {
    // Compared only after the signature has been verified, since the comment proves nothing
    // before. A correctly signed 2.0.0 published under a manifest announcing 2.1.0 is refused
    // here.
    return std::unexpected(std::string(maj::kVersionNonSignee));
  }

  // mkostemp creates a file that is not executable, so the old permissions are copied: 0100755
  // masked by 07777 gives 0755. fsync must precede the rename, or a power cut could leave the
  // final name on incomplete content.
  if (fchmod(fd, ancien.st_mode & 07777) != 0 || fsync(fd) != 0 || !temporaire.fermer()) {
    return std::unexpected("la mise à jour ne s'écrit pas sur le disque : rien n'a été installé.");
  }
  // The replacement is atomic: the name leads to the old program or the new one, never to a
  // partial file.
  if (rename(temporaire.chemin().c_str(), reglages_.executable.c_str()) != 0) {
    return std::unexpected(std::string(kNonRemplacable));
  }
  temporaire.pose();
  // Comes after the rename, because it is the folder entry that has just changed.
  pseudonymisation::fichiers::synchroniser_dossier_de(reglages_.executable);
  std::lock_guard verrou(offre_verrou_);
  offre_.reset();
  return {};
}

}  // namespace coque

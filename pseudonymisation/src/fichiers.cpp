/*
 * Reads and writes whole files, and replaces a file by writing a temporary beside it and renaming
 * that over the target. A placement runs in a fixed order: open the directory, create the
 * temporary, write, fsync, close, rename, then flush the directory or leave that flush to a live
 * group. Groups and disk watches form per-thread linked stacks on local objects, so placements
 * find them without extra parameters and they must be destroyed in reverse order of construction.
 * Errors travel as errno values, copied before a cleanup call can overwrite them.
 */
#include "fichiers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>

namespace pseudonymisation::fichiers {

std::expected<std::string, int> lire_tout(const std::filesystem::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string octets;
  // The size only presizes the buffer. A pipe, or a file reporting size 0, is still read in full,
  // because the loop stops on a zero-byte read and not on this figure.
  struct stat etat {};
  if (::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode) && etat.st_size > 0) {
    octets.reserve(static_cast<std::size_t>(etat.st_size));
  }
  char tampon[65536];
  while (true) {
    const ssize_t n = ::read(fd, tampon, sizeof(tampon));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may change errno.
      const int code = errno;
      ::close(fd);
      return std::unexpected(code);
    }
    if (n == 0) break;
    octets.append(tampon, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return octets;
}

int ecrire_tout(int fd, std::string_view octets) {
  while (!octets.empty()) {
    const ssize_t n = ::write(fd, octets.data(), octets.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // After a short write the view shrinks to what is left: with 10 bytes and a write of 4, the
    // next call starts at byte 4 with 6 to go. An empty view returns 0 without a system call.
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

namespace {

// Relaxed order is enough: this is a bare count, and no other data is published through it.
std::atomic<std::uint64_t> vidages{0};

void vider_dossier(int fd) {
  vidages.fetch_add(1, std::memory_order_relaxed);
  (void)::fsync(fd);
}

// Les groupes vivants de ce fil, le plus récent en tête.
thread_local VidageGroupe* groupes_du_fil = nullptr;

// Les guets vivants de ce fil, le plus récent en tête.
thread_local GuetDisque* guets_du_fil = nullptr;

}  // namespace

namespace interne {
std::uint64_t vidages_de_dossier() { return vidages.load(std::memory_order_relaxed); }
}  // namespace interne

// Pushes this watch on the thread's stack; the destructor restores the previous head, which is
// right only if inner watches are already gone.
GuetDisque::GuetDisque() : englobant_(guets_du_fil) { guets_du_fil = this; }

GuetDisque::~GuetDisque() { guets_du_fil = englobant_; }

void signaler_refus_disque(const std::filesystem::path& dossier, int code, bool creation) {
  std::optional<RefusDisque> refus;
  if (code == ENOSPC || code == EDQUOT) refus = RefusDisque::plein;
  if (code == EROFS) refus = RefusDisque::lecture_seule;
  // Permission codes count only for a creation. With creation false, EACCES leaves refus empty and
  // no watch is touched.
  if (creation && (code == EACCES || code == EPERM)) refus = RefusDisque::interdit;
  if (!refus) return;
  for (GuetDisque* g = guets_du_fil; g != nullptr; g = g->englobant_) {
    // Only an empty slot is filled, so the first refusal stays until oublier clears it. An outer
    // watch may keep an older refusal while an inner one records this one.
    if (!g->constat_) g->constat_ = RefusConstate{*refus, dossier, code};
  }
}

void synchroniser_dossier_de(const std::filesystem::path& chemin) {
  std::filesystem::path dossier = chemin.parent_path();
  if (dossier.empty()) dossier = ".";
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    vider_dossier(fd);
    ::close(fd);
  }
}

VidageGroupe::VidageGroupe(const std::filesystem::path& dossier) : englobant_(groupes_du_fil) {
  // Registered before the directory is opened, even if that fails, so the destructor can pop
  // unconditionally. A group left with fd_ at -1 matches no directory.
  groupes_du_fil = this;
  if (dossier.empty()) return;
  fd_ = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat etat {};
  if (fd_ >= 0 && ::fstat(fd_, &etat) == 0) {
    // Device and inode identify the directory itself, so two different paths to it still match in
    // retenir_vidage.
    peripherique_ = etat.st_dev;
    inoeud_ = etat.st_ino;
  } else if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

VidageGroupe::~VidageGroupe() {
  vider();
  if (fd_ >= 0) ::close(fd_);
  // Les groupes d'un fil finissent dans l'ordre inverse de leur début.
  groupes_du_fil = englobant_;
}

void VidageGroupe::vider() {
  // The flag is raised only by retenir_vidage, on a group whose fd_ is open, so past this test the
  // descriptor is valid. Calling again with nothing new placed costs no fsync.
  if (!en_attente_) return;
  en_attente_ = false;
  vider_dossier(fd_);
}

// Un groupe de ce fil prend le vidage de ce dossier à son compte.
bool retenir_vidage(int dossier) {
  if (groupes_du_fil == nullptr) return false;
  struct stat etat {};
  if (::fstat(dossier, &etat) != 0) return false;
  // The innermost matching group takes the flush alone; an outer group on the same directory is
  // not marked.
  for (VidageGroupe* g = groupes_du_fil; g != nullptr; g = g->englobant_) {
    if (g->fd_ >= 0 && g->peripherique_ == etat.st_dev && g->inoeud_ == etat.st_ino) {
      g->en_attente_ = true;
      return true;
    }
  }
  return false;
}

namespace {

// Closes the descriptor on the early returns of a placement. Code that closes it by hand must
// reset fd to -1.
struct Descripteur {
  int fd = -1;
  ~Descripteur() {
    if (fd >= 0) ::close(fd);
  }
};

// Nom caché, propre à cet appel, pour un temporaire à côté de `nom`.
std::string nom_cache(const std::string& nom) {
  // One generator per thread needs no lock. The longest name is 1 + 200 + 10 + 12 = 223 bytes,
  // under the usual limit of 255.
  static thread_local std::mt19937_64 alea{std::random_device{}()};
  static constexpr char kChiffres[] = "0123456789abcdef";
  std::string suffixe;
  std::uint64_t tirage = alea();
  // Takes 48 of the 64 bits, lowest four first: a draw ending in 0x2f starts the suffix with "f2".
  for (int i = 0; i < 12; ++i, tirage >>= 4) suffixe += kChiffres[tirage & 0xF];
  // Nom tronqué : le temporaire doit tenir dans la longueur permise d'un nom.
  return "." + nom.substr(0, 200) + ".en-cours-" + suffixe;
}

std::unexpected<EchecPose> rate(EtapePose etape, int code, std::string message = {}) {
  return std::unexpected(EchecPose{etape, code, std::move(message)});
}

// Looks at the name itself, so a dangling symbolic link counts as present. A failed lookup,
// whatever its cause, counts as absent.
bool present(int dossier, const std::string& nom, struct stat* etat = nullptr) {
  struct stat local {};
  return ::fstatat(dossier, nom.c_str(), etat ? etat : &local, AT_SYMLINK_NOFOLLOW) == 0;
}

std::expected<void, EchecPose> poser_sans_guet(const std::filesystem::path& cible, const Ecrivain& ecrivain,
                                               const OptionsPose& options) {
  const std::string nom = cible.filename().native();
  // A path ending in a slash has an empty filename and is refused here as a directory.
  if (nom.empty() || nom == "." || nom == "..") return rate(EtapePose::ecriture, EISDIR);
  std::filesystem::path chemin_dossier = cible.parent_path();
  if (chemin_dossier.empty()) chemin_dossier = ".";
  Descripteur dossier{::open(chemin_dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (dossier.fd < 0) return rate(EtapePose::ecriture, errno);
  // An early exit that spares the writing. It does not settle the matter, as the name can be taken
  // meanwhile; the exclusive rename or link below decides.
  if (options.sans_remplacer && present(dossier.fd, nom)) return rate(EtapePose::occupee, EEXIST);

  // Le temporaire est toujours un fichier neuf, créé ici même : jamais le
  // fichier pointé par un lien planté à son nom.
  std::string temporaire;
  Descripteur fichier;
  constexpr int kCreation = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  if (!options.temporaire.empty()) {
    temporaire = options.temporaire;
    // A leftover must go first, or O_EXCL would fail with EEXIST. ENOENT just means there was
    // none.
    if (::unlinkat(dossier.fd, temporaire.c_str(), 0) != 0 && errno != ENOENT) {
      return rate(EtapePose::ecriture, errno);
    }
    fichier.fd = ::openat(dossier.fd, temporaire.c_str(), kCreation, options.droits);
    if (fichier.fd < 0) return rate(EtapePose::ecriture, errno);
  } else {
    // Only a name collision earns another draw, 16 at most; other errors would recur under a new
    // name.
    for (int essai = 0; essai < 16 && fichier.fd < 0; ++essai) {
      temporaire = nom_cache(nom);
      fichier.fd = ::openat(dossier.fd, temporaire.c_str(), kCreation, options.droits);
      if (fichier.fd < 0 && errno != EEXIST) return rate(EtapePose::ecriture, errno);
    }
    if (fichier.fd < 0) return rate(EtapePose::ecriture, EEXIST);
  }
  const auto retirer_temporaire = [&] { (void)::unlinkat(dossier.fd, temporaire.c_str(), 0); };

  std::string message;
  int code = 0;
  struct stat existant {};
  // The lookup does not follow links, so a link at the target fails S_ISREG and the temporary
  // keeps the rights it was created with. Unlike those of openat, fchmod's rights are not reduced
  // by the process mask.
  if (options.garder_droits && present(dossier.fd, nom, &existant) && S_ISREG(existant.st_mode)) {
    if (::fchmod(fichier.fd, existant.st_mode & 07777) != 0) code = errno;
  }
  if (code == 0) code = ecrivain(fichier.fd, message);
  // The contents must reach the disk before the rename, otherwise a power cut could leave the
  // final name on an incomplete file.
  if (code == 0 && ::fsync(fichier.fd) != 0) code = errno;
  const int fermeture = ::close(fichier.fd);
  // Keeps the destructor from closing this number again, when another thread may already have been
  // given it. The close result counts only if no earlier step failed, so the first error is the
  // one reported.
  fichier.fd = -1;
  if (code == 0 && fermeture != 0) code = errno;
  if (code != 0) {
    if (!options.garder_temporaire_rate) retirer_temporaire();
    return rate(EtapePose::ecriture, code, std::move(message));
  }

  if (options.sans_remplacer) {
    // Prendre la place d'un geste, seulement si elle est libre.
    if (::renameat2(dossier.fd, temporaire.c_str(), dossier.fd, nom.c_str(), RENAME_NOREPLACE) != 0) {
      const int refus = errno;
      if (refus == EEXIST) {
        retirer_temporaire();
        return rate(EtapePose::occupee, EEXIST);
      }
      // These three codes mean the exclusive rename is unsupported and lead to the link attempt;
      // others are real failures.
      if (refus != EINVAL && refus != ENOSYS && refus != EOPNOTSUPP) {
        retirer_temporaire();
        return rate(EtapePose::pose, refus);
      }
      // Système de fichiers sans renommage exclusif : un lien physique, qui
      // échoue lui aussi sur un nom pris.
      if (::linkat(dossier.fd, temporaire.c_str(), dossier.fd, nom.c_str(), 0) != 0) {
        const int lien = errno;
        retirer_temporaire();
        return rate(lien == EEXIST ? EtapePose::occupee : EtapePose::pose, lien);
      }
      // After the link both names lead to the same file, so dropping the temporary one leaves the
      // contents under the final name.
      retirer_temporaire();
    }
  } else if (::renameat(dossier.fd, temporaire.c_str(), dossier.fd, nom.c_str()) != 0) {
    const int refus = errno;
    // Erasing can help only if something occupies the name; otherwise the first error is final.
    if (!options.effacer_puis_reessayer || !present(dossier.fd, nom)) {
      retirer_temporaire();
      return rate(EtapePose::pose, refus);
    }
    // If this fails, the old target and the complete temporary both remain.
    if (::unlinkat(dossier.fd, nom.c_str(), 0) != 0) return rate(EtapePose::remplacement, errno);
    if (::renameat(dossier.fd, temporaire.c_str(), dossier.fd, nom.c_str()) != 0) {
      const int second = errno;
      // The old target is gone and the temporary is deliberately kept as the sole full copy. The
      // directory is flushed at once, without going through a group.
      vider_dossier(dossier.fd);
      return rate(EtapePose::pose, second);
    }
  }
  // Le renommage n'est durable qu'une fois le dossier vidé sur le disque ; le
  // contenu est déjà en place, un dossier rebelle n'y change rien. Un groupe
  // de ce fil le videra pour toutes ses poses à la fois.
  if (!retenir_vidage(dossier.fd)) vider_dossier(dossier.fd);
  return {};
}

}  // namespace

std::expected<void, EchecPose> poser(const std::filesystem::path& cible, const Ecrivain& ecrivain,
                                     const OptionsPose& options) {
  auto pose = poser_sans_guet(cible, ecrivain, options);
  // A code of -1 comes from the writer's own message and is no errno, so it says nothing about the
  // disk.
  if (!pose && pose.error().code > 0) {
    const std::filesystem::path dossier = cible.parent_path().empty() ? std::filesystem::path(".") : cible.parent_path();
    // Tout échec d'une pose touche le dossier lui-même : l'ouvrir, y créer
    // le temporaire, y renommer.
    signaler_refus_disque(dossier, pose.error().code, true);
  }
  return pose;
}

std::expected<void, EchecPose> poser(const std::filesystem::path& cible, std::string_view octets,
                                     const OptionsPose& options) {
  // The view is captured without copying; the bytes need only outlive this call, since the writer
  // runs before it returns.
  return poser(cible, [octets](int fd, std::string&) { return ecrire_tout(fd, octets); }, options);
}

std::string texte_errno(int code) {
  const std::string systeme = std::system_category().message(code);
  const char* francais = nullptr;
  switch (code) {
    case ENOSPC: francais = "plus de place sur le disque"; break;
    case EDQUOT: francais = "quota de disque dépassé"; break;
    case EFBIG: francais = "fichier trop gros pour ce disque"; break;
    case EROFS: francais = "disque en lecture seule"; break;
    case EACCES:
    case EPERM: francais = "permission refusée"; break;
    case ENOENT: francais = "fichier ou dossier introuvable"; break;
    case ENOTDIR: francais = "un élément du chemin n'est pas un dossier"; break;
    case EISDIR: francais = "c'est un dossier"; break;
    case EMFILE:
    case ENFILE: francais = "trop de fichiers ouverts"; break;
    case EIO: francais = "erreur d'entrée-sortie du disque"; break;
    case ENAMETOOLONG: francais = "nom trop long"; break;
    case ELOOP: francais = "trop de liens symboliques"; break;
    case EEXIST: francais = "le fichier existe déjà"; break;
    case ENOMEM: francais = "mémoire insuffisante"; break;
    default: break;
  }
  // Codes without a French text give the system's wording alone, with no parentheses.
  if (francais == nullptr) return systeme;
  return std::string(francais) + " (" + systeme + ")";
}

}  // namespace pseudonymisation::fichiers

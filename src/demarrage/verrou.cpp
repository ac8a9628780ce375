/*
 * Opens the lock file, then polls a non-blocking `flock` until it succeeds or the deadline passes.
 * Success hands the descriptor to a `Verrou`, whose destructor closes it and so releases the lock.
 */
#include "demarrage/verrou.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace application::demarrage {

Verrou::~Verrou() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Verrou, std::string> prendre_verrou(const std::filesystem::path& dossier,
                                                 std::chrono::milliseconds attente) {
  const auto chemin = dossier / kNomVerrou;
  // Ouvrir sans tronquer : un fichier déjà là reste tel quel.
  const int fd = ::open(chemin.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(std::string("verrou du dossier de données : ") + std::strerror(errno));
  const auto limite = std::chrono::steady_clock::now() + attente;
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Verrou(fd);
    // Saved at once, because the later `close` may overwrite `errno`.
    const int erreur = errno;
    if (erreur == EINTR) continue;
    if (erreur != EWOULDBLOCK) {
      ::close(fd);
      return std::unexpected(std::string("verrou du dossier de données : ") + std::strerror(erreur));
    }
    // Tested after the attempt, so an `attente` of 0 still tries once.
    if (std::chrono::steady_clock::now() >= limite) {
      ::close(fd);
      return std::unexpected(kDejaOuvert);
    }
    // With 5000 ms this gives about fifty attempts.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace application::demarrage

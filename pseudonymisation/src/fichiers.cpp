#include "fichiers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace pseudonymisation::fichiers {

std::expected<std::string, int> lire_tout(const std::filesystem::path& chemin) {
  const int fd = ::open(chemin.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(errno);
  std::string octets;
  struct stat etat {};
  if (::fstat(fd, &etat) == 0 && S_ISREG(etat.st_mode) && etat.st_size > 0) {
    octets.reserve(static_cast<std::size_t>(etat.st_size));
  }
  char tampon[65536];
  while (true) {
    const ssize_t n = ::read(fd, tampon, sizeof(tampon));
    if (n < 0) {
      if (errno == EINTR) continue;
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
    octets.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

void synchroniser_dossier_de(const std::filesystem::path& chemin) {
  std::filesystem::path dossier = chemin.parent_path();
  if (dossier.empty()) dossier = ".";
  const int fd = ::open(dossier.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    (void)::fsync(fd);
    ::close(fd);
  }
}

}  // namespace pseudonymisation::fichiers

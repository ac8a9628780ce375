#include "fichiers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace pseudonymisation::fichiers {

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

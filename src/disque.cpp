#include "disque.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pseudonymisation/src/fichiers.hpp"

namespace application::disque {

namespace fichiers = pseudonymisation::fichiers;

std::string texte_errno(int code) { return std::error_code(code, std::generic_category()).message(); }

std::error_code creer_dossier_prive(const std::filesystem::path& dossier) {
  std::error_code ec;
  if (std::filesystem::is_directory(dossier, ec)) return {};
  const auto parent = dossier.parent_path();
  if (!parent.empty() && parent != dossier) {
    if (auto e = creer_dossier_prive(parent)) return e;
  }
  if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::error_code(errno, std::generic_category());
  }
  if (!std::filesystem::is_directory(dossier, ec)) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

namespace {

std::unexpected<std::string> echec(std::string_view etape, int code) {
  return std::unexpected(std::string(etape) + " : " + texte_errno(code));
}

// Écrit et vide sur le disque le fichier temporaire ; rend 0, errno, ou -1
// avec le message de l'écrivain.
int ecrire_temporaire(const std::filesystem::path& temporaire, const Ecrivain& ecrivain, std::string& message) {
  const int fd = ::open(temporaire.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return errno;
  // Un temporaire d'une version antérieure pouvait être plus ouvert.
  int code = ::fchmod(fd, 0600) == 0 ? 0 : errno;
  if (code == 0) code = ecrivain(fd, message);
  if (code == 0 && ::fsync(fd) != 0) code = errno;
  if (::close(fd) != 0 && code == 0) code = errno;
  return code;
}

}  // namespace

std::expected<void, std::string> poser(const std::filesystem::path& cible, const std::filesystem::path& temporaire,
                                       const Ecrivain& ecrivain, const Etapes& etapes) {
  std::string message;
  if (const int code = ecrire_temporaire(temporaire, ecrivain, message); code != 0) {
    if (code < 0) return std::unexpected(std::move(message));
    return echec(etapes.ecriture, code);
  }
  if (::rename(temporaire.c_str(), cible.c_str()) == 0) {
    fichiers::synchroniser_dossier_de(cible);
    return {};
  }
  const int refus = errno;
  struct stat st {};
  if (::lstat(cible.c_str(), &st) != 0) {
    (void)::unlink(temporaire.c_str());
    return echec(etapes.pose, refus);
  }
  if (::unlink(cible.c_str()) != 0) return echec(etapes.remplacement, errno);
  if (::rename(temporaire.c_str(), cible.c_str()) != 0) {
    const int second = errno;
    fichiers::synchroniser_dossier_de(cible);
    return echec(etapes.pose, second);
  }
  fichiers::synchroniser_dossier_de(cible);
  return {};
}

}  // namespace application::disque

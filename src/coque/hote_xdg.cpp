#include "hote_xdg.hpp"

#include <cstdlib>

namespace coque {

std::expected<std::filesystem::path, std::string> HoteXdg::dossier_donnees() const {
  // Un XDG_DATA_HOME relatif ne vaut rien : on le laisse comme s'il était absent.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / kIdentifiant;
  }
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return std::unexpected("pas de HOME");
  return std::filesystem::path(home) / ".local" / "share" / kIdentifiant;
}

}  // namespace coque

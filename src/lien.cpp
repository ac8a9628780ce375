#include "lien.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace application::lien {

namespace {

// Crée `dossier` et ses parents manquants, chacun en 0700 : le dossier de
// données tient des textes de documents, personne d'autre n'a à y lire.
std::error_code creer_prive(const std::filesystem::path& dossier) {
  std::error_code ec;
  if (std::filesystem::is_directory(dossier, ec)) return {};
  const auto parent = dossier.parent_path();
  if (!parent.empty() && parent != dossier) {
    if (auto e = creer_prive(parent)) return e;
  }
  if (::mkdir(dossier.c_str(), 0700) != 0 && errno != EEXIST) {
    return std::error_code(errno, std::generic_category());
  }
  if (!std::filesystem::is_directory(dossier, ec)) {
    return std::make_error_code(std::errc::not_a_directory);
  }
  return {};
}

}  // namespace

std::expected<std::filesystem::path, std::string> racine_app(const HoteApp& hote) {
  auto dossier = hote.dossier_donnees();
  if (!dossier) return std::unexpected("répertoire de données : " + dossier.error());
  if (auto ec = creer_prive(*dossier)) {
    return std::unexpected("création du répertoire : " + ec.message());
  }
  return *dossier;
}

}  // namespace application::lien

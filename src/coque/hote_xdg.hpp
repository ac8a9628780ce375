// Le dossier de données que la coquille donne à l'application : le dossier
// de données de l'utilisateur (XDG_DATA_HOME, sinon .local/share sous HOME)
// joint à l'identifiant du programme.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "hote_app.hpp"

namespace coque {

inline constexpr std::string_view kIdentifiant = "com.ovk.calvendre-pseudo";

class HoteXdg final : public application::HoteApp {
 public:
  std::expected<std::filesystem::path, std::string> dossier_donnees() const override;
};

}  // namespace coque

// L'hôte des commandes dans le vrai programme : le dossier de données tiré
// de XDG, les événements vers la page par l'émetteur de la coquille (rien
// ne part avant qu'il soit branché), l'ouverture par l'application du
// bureau et le lancement de programmes sans attendre. Utilisable de tout
// fil.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>

#include "coque.hpp"
#include "surface.hpp"

namespace application::demarrage {

class HoteCoque final : public surface::HoteCommandes {
 public:
  explicit HoteCoque(std::filesystem::path dossier) : dossier_(std::move(dossier)) {}

  std::expected<std::filesystem::path, std::string> dossier_donnees() const override { return dossier_; }
  void emettre(std::string_view evenement, const surface::Json& charge) override;
  std::expected<void, std::string> ouvrir(const std::filesystem::path& chemin) override;
  std::expected<void, std::string> demarrer(const std::filesystem::path& programme,
                                            std::span<const std::string> arguments) override;

  void brancher(coque::Emetteur emetteur);

 private:
  std::filesystem::path dossier_;
  std::mutex mutex_;
  std::optional<coque::Emetteur> emetteur_;
};

}  // namespace application::demarrage

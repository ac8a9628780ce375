// Ce que l'application demande à la coquille qui l'héberge : le dossier de
// données de l'application. La coquille réelle (src/coque/) le tire de XDG ;
// les essais donnent un dossier temporaire par `HoteDossierFixe`.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <utility>

namespace application {

class HoteApp {
 public:
  virtual ~HoteApp() = default;
  // Le dossier de données de l'application (pas encore créé), ou le texte de
  // l'erreur de la coquille.
  virtual std::expected<std::filesystem::path, std::string> dossier_donnees() const = 0;
};

class HoteDossierFixe final : public HoteApp {
 public:
  explicit HoteDossierFixe(std::filesystem::path dossier) : dossier_(std::move(dossier)) {}
  std::expected<std::filesystem::path, std::string> dossier_donnees() const override { return dossier_; }

 private:
  std::filesystem::path dossier_;
};

}  // namespace application

// Ce que la coquille offre aux commandes, en plus du dossier de données :
// les événements vers la page, l'ouverture d'un fichier par le bureau, et le
// lancement d'un programme. La coquille réelle l'implémente ; le harnais des
// essais enregistre les demandes.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "hote_app.hpp"
#include "json.hpp"

namespace application::surface {

namespace fs = std::filesystem;
using pseudonymisation::json::Json;

class HoteCommandes : public HoteApp {
 public:
  // Un événement vers la page (nom, charge JSON).
  virtual void emettre(std::string_view evenement, const Json& charge) = 0;
  // Ouvre un fichier ou un dossier avec l'application par défaut du bureau.
  virtual std::expected<void, std::string> ouvrir(const fs::path& chemin) = 0;
  // Démarre un programme sans l'attendre.
  virtual std::expected<void, std::string> demarrer(const fs::path& programme, std::span<const std::string> arguments) = 0;
  // Lance un programme (cherché dans PATH) et attend sa fin ; rend son code
  // de sortie (-1 s'il a fini sur un signal), ou le texte du système s'il
  // n'a pas pu partir. Par défaut : posix_spawnp puis waitpid.
  virtual std::expected<int, std::string> executer(const fs::path& programme, std::span<const std::string> arguments);
};

}  // namespace application::surface

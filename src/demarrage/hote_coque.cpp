/*
 * Forwards what the commands ask of their host to the shell functions of `coque`. Events pass
 * through an emitter that `brancher` installs later, and `mutex_` guards only that emitter.
 */
#include "demarrage/hote_coque.hpp"

#include <vector>

namespace application::demarrage {

void HoteCoque::emettre(std::string_view evenement, const surface::Json& charge) {
  // Copied under the lock and used after it, so an emission never holds `mutex_` while the shell
  // works.
  std::optional<coque::Emetteur> emetteur;
  {
    std::lock_guard verrou(mutex_);
    emetteur = emetteur_;
  }
  if (emetteur) emetteur->emettre(evenement, pseudonymisation::json::ecrire_compact(charge));
}

std::expected<void, std::string> HoteCoque::ouvrir(const std::filesystem::path& chemin) {
  return coque::ouvrir_avec_le_bureau(chemin);
}

std::expected<void, std::string> HoteCoque::demarrer(const std::filesystem::path& programme,
                                                     std::span<const std::string> arguments) {
  std::vector<std::string> ligne{programme.string()};
  ligne.insert(ligne.end(), arguments.begin(), arguments.end());
  return coque::demarrer(ligne);
}

void HoteCoque::brancher(coque::Emetteur emetteur) {
  std::lock_guard verrou(mutex_);
  emetteur_.emplace(std::move(emetteur));
}

}  // namespace application::demarrage

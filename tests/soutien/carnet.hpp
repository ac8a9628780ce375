// Un journal d'essai : garde chaque message reçu et son drapeau de détail,
// pour vérifier ce qu'un client ou un arbitre annonce, et combien de fois.
#pragma once

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "progression.hpp"

namespace application::essais {

class Carnet final : public pseudonymisation::Progression {
 public:
  void etapes_prevues(std::span<const std::string>) override {}
  void debut_etape(std::size_t, std::size_t, std::string_view, bool) override {}
  void avancement(std::size_t, std::optional<std::size_t>, std::string_view, bool) override {}
  void message(std::string_view texte, bool detail) override {
    std::lock_guard l(verrou_);
    messages_.emplace_back(texte, detail);
  }
  std::vector<std::pair<std::string, bool>> messages() const {
    std::lock_guard l(verrou_);
    return messages_;
  }

 private:
  mutable std::mutex verrou_;
  std::vector<std::pair<std::string, bool>> messages_;
};

}  // namespace application::essais

// Un seul programme par dossier de données : deux se perdraient leurs
// écritures du dépôt, du lien et de la table. Le verrou est un `flock`
// exclusif sur « verrou » du dossier de données, tenu jusqu'à la fin du
// processus ; le descripteur ne passe pas aux programmes lancés (un
// gestionnaire de fichiers ouvert par l'app ne garde pas le dossier).
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>

namespace application::demarrage {

inline constexpr char kNomVerrou[] = "verrou";
inline constexpr char kDejaOuvert[] =
    "Calvendre Viruzi est déjà ouvert sur cet ordinateur. Fermez l'autre fenêtre, puis relancez-le.";

class Verrou {
 public:
  Verrou(Verrou&& autre) noexcept : fd_(autre.fd_) { autre.fd_ = -1; }
  Verrou& operator=(Verrou&&) = delete;
  ~Verrou();

 private:
  friend std::expected<Verrou, std::string> prendre_verrou(const std::filesystem::path&, std::chrono::milliseconds);
  explicit Verrou(int fd) : fd_(fd) {}
  int fd_;
};

// Prend le verrou du dossier, en attendant au plus `attente` qu'un autre
// processus le rende. Refus : `kDejaOuvert` quand un autre le tient, sinon
// « verrou du dossier de données : {} ».
std::expected<Verrou, std::string> prendre_verrou(const std::filesystem::path& dossier,
                                                 std::chrono::milliseconds attente);

}  // namespace application::demarrage

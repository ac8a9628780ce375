#include "disque.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "pseudonymisation/src/fichiers.hpp"

namespace application::disque {

namespace fichiers = pseudonymisation::fichiers;

std::string texte_errno(int code) { return fichiers::texte_errno(code); }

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

std::expected<void, std::string> poser(const std::filesystem::path& cible, const std::filesystem::path& temporaire,
                                       const Ecrivain& ecrivain, const Etapes& etapes) {
  fichiers::OptionsPose options;
  options.temporaire = temporaire.filename().string();
  options.droits = 0600;
  options.effacer_puis_reessayer = true;
  options.garder_temporaire_rate = true;
  auto pose = fichiers::poser(cible, ecrivain, options);
  if (pose) return {};
  const fichiers::EchecPose& e = pose.error();
  if (e.code < 0) return std::unexpected(e.message);
  const std::string_view etape = e.etape == fichiers::EtapePose::ecriture       ? etapes.ecriture
                                 : e.etape == fichiers::EtapePose::remplacement ? etapes.remplacement
                                                                                 : etapes.pose;
  return std::unexpected(std::string(etape) + " « " + cible.string() + " » : " + texte_errno(e.code));
}

}  // namespace application::disque

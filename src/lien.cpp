/*
 * Stores two optional paths as a small JSON object and reads them back, leniently when reading and
 * strictly when writing. Each public operation starts with racine_app, so even reading or erasing
 * may create the data folder. Reading hands the bytes to analyser, which gives a whole link or
 * none; writing serialises everything in memory before disque::poser replaces the file. Nothing is
 * cached: the file is the only state.
 */
#include "lien.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string_view>

#include "disque.hpp"
#include "pseudonymisation/src/fichiers.hpp"
#include "pseudonymisation/src/json.hpp"

namespace application::lien {

namespace fs = std::filesystem;
namespace json = pseudonymisation::json;

namespace {

// Reading and writing both use these positions: 0 is the source, 1 the table. Reordering them
// would swap the two paths of links already on disk.
constexpr std::array<std::string_view, 2> kChamps = {"chemin_source", "chemin_table_paquet"};

json::Json valeur(const std::optional<fs::path>& chemin) {
  return chemin ? json::Json(chemin->native()) : json::Json(nullptr);
}

std::optional<LienSession> analyser(std::string_view octets) {
  auto noeud = json::analyser(octets);
  if (!noeud) return std::nullopt;
  auto objet = json::Objet::ouvrir_ou_sequence(*noeud, "struct LienSession", kChamps);
  if (!objet) return std::nullopt;
  LienSession lien;
  for (auto [cle, cible] : {std::pair{kChamps[0], &lien.chemin_source}, std::pair{kChamps[1], &lien.chemin_table_paquet}}) {
    const json::Noeud* n = objet->optionnel(cle);
    if (n == nullptr) continue;
    auto texte = json::lire_texte(*n);
    // One unreadable value rejects the whole link, so the caller never receives half of one.
    if (!texte) return std::nullopt;
    *cible = fs::path(std::move(*texte));
  }
  return lien;
}

}  // namespace

std::expected<fs::path, std::string> racine_app(const HoteApp& hote) {
  auto dossier = hote.dossier_donnees();
  if (!dossier) return std::unexpected("répertoire de données : " + dossier.error());
  if (auto ec = disque::creer_dossier_prive(*dossier)) {
    return std::unexpected("création du répertoire : " + pseudonymisation::fichiers::texte_errno(ec.value()));
  }
  return *dossier;
}

std::expected<std::optional<LienSession>, std::string> lire(const HoteApp& hote) {
  auto racine = racine_app(hote);
  if (!racine) return std::unexpected(std::move(racine.error()));
  std::ifstream f(*racine / kNomFichier, std::ios::binary);
  // A file that cannot be opened is a success with no link; callers must test the inner optional
  // as well as the result.
  if (!f) return std::optional<LienSession>{};
  const std::string octets{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (f.bad()) return std::optional<LienSession>{};
  return analyser(octets);
}

std::expected<void, std::string> ecrire(const HoteApp& hote, const LienSession& lien) {
  auto racine = racine_app(hote);
  if (!racine) return std::unexpected(std::move(racine.error()));
  if (auto ec = disque::creer_dossier_prive(*racine)) {
    return std::unexpected("création du répertoire : " + pseudonymisation::fichiers::texte_errno(ec.value()));
  }
  json::Json objet = json::Json::object();
  objet[kChamps[0]] = valeur(lien.chemin_source);
  objet[kChamps[1]] = valeur(lien.chemin_table_paquet);
  std::string octets;
  try {
    // Strict mode throws on bytes that are not UTF-8. Replacing them would store a path naming a
    // different file. The previous link is still untouched at this point.
    octets = objet.dump(2, ' ', false, json::Json::error_handler_t::strict);
  } catch (const json::Json::exception& e) {
    return std::unexpected(std::string("sérialisation du lien de session : ") + e.what());
  }
  const fs::path cible = *racine / kNomFichier;
  fs::path temporaire = cible;
  // Only the last extension is replaced: session_lien.json becomes session_lien.json.tmp. It sits
  // in the same folder as the target, so the rename stays within one directory.
  temporaire.replace_extension("json.tmp");
  return disque::poser(
      cible, temporaire,
      [&](int fd, std::string&) { return pseudonymisation::fichiers::ecrire_tout(fd, octets); },
      {"écriture du lien de session", "pose du lien de session", "remplacement du lien de session"});
}

std::expected<void, std::string> effacer(const HoteApp& hote) {
  auto racine = racine_app(hote);
  if (!racine) return std::unexpected(std::move(racine.error()));
  const fs::path cible = *racine / kNomFichier;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
  // present, and unlink then removes that link, not its target.
  if (::lstat(cible.c_str(), &st) != 0) return {};
  if (::unlink(cible.c_str()) != 0) {
    return std::unexpected("effacement du lien de session : " + disque::texte_errno(errno));
  }
  // Flushing the folder makes the removal last through a power cut. The link is already gone by
  // then, so this step does not affect the result.
  pseudonymisation::fichiers::synchroniser_dossier_de(cible);
  return {};
}

}  // namespace application::lien

/*
 * Runs the application's commands without a window: a depot, a context and a command table go into
 * a Surface, which answers through callbacks. lancer and invoquer_avec_genre turn such a callback
 * into a future, and invoquer waits on the future from lancer. What the commands ask of the host
 * is recorded in HoteEnregistreur, under a mutex so that one thread can record while another
 * reads. The host is built before the surface and released after it; a restart replaces both and
 * keeps the data directory.
 */
#include "soutien/harnais.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "coffre.hpp"
#include "depot.hpp"

namespace application::essais {

namespace json = pseudonymisation::json;

std::expected<std::filesystem::path, std::string> HoteEnregistreur::dossier_donnees() const { return dossier_; }

void HoteEnregistreur::emettre(std::string_view evenement, const surface::Json& charge) {
  std::lock_guard verrou(mutex_);
  // The payload is turned into text at once, so later changes to the JSON object do not alter what
  // was recorded.
  evenements_.emplace_back(std::string(evenement), json::ecrire_compact(charge));
}

std::expected<void, std::string> HoteEnregistreur::ouvrir(const std::filesystem::path& chemin) {
  std::lock_guard verrou(mutex_);
  if (refuser_ouvertures_) return std::unexpected(std::string("aucune application par défaut"));
  ouverts_.push_back(chemin);
  return {};
}

std::expected<void, std::string> HoteEnregistreur::demarrer(const std::filesystem::path& programme,
                                                            std::span<const std::string> arguments) {
  std::lock_guard verrou(mutex_);
  // The whole path string is compared, not the file name: removing "outil" does not block
  // "/usr/bin/outil". A refused launch returns before anything is added to lances_.
  if (std::ranges::find(absents_, programme.string()) != absents_.end()) {
    return std::unexpected(std::string("No such file or directory"));
  }
  std::vector<std::string> lance{programme.string()};
  lance.insert(lance.end(), arguments.begin(), arguments.end());
  lances_.push_back(std::move(lance));
  return {};
}

std::expected<int, std::string> HoteEnregistreur::executer(const std::filesystem::path& programme,
                                                           std::span<const std::string> arguments) {
  // demarrer takes the same non-recursive mutex, so it must return before the lock below is taken.
  // Nothing is really run: the launch is recorded and the configured status comes back, unless the
  // program is listed as absent.
  if (auto parti = demarrer(programme, arguments); !parti) return std::unexpected(std::move(parti.error()));
  std::lock_guard verrou(mutex_);
  return statut_execution_;
}

void HoteEnregistreur::finir_executions_sur(int statut) {
  std::lock_guard verrou(mutex_);
  statut_execution_ = statut;
}

std::vector<std::vector<std::string>> HoteEnregistreur::lances() const {
  std::lock_guard verrou(mutex_);
  return lances_;
}

void HoteEnregistreur::retirer_programme(std::string nom) {
  std::lock_guard verrou(mutex_);
  absents_.push_back(std::move(nom));
}

void HoteEnregistreur::refuser_ouvertures() {
  std::lock_guard verrou(mutex_);
  refuser_ouvertures_ = true;
}

std::vector<std::pair<std::string, std::string>> HoteEnregistreur::evenements() const {
  std::lock_guard verrou(mutex_);
  return evenements_;
}

std::vector<std::filesystem::path> HoteEnregistreur::ouverts() const {
  std::lock_guard verrou(mutex_);
  return ouverts_;
}

namespace {

OptionsHarnais options_avec(std::vector<surface::Commande> commandes_en_plus) {
  OptionsHarnais options;
  options.commandes_en_plus = std::move(commandes_en_plus);
  return options;
}

}  // namespace

Harnais::Harnais(std::vector<surface::Commande> commandes_en_plus)
    : Harnais(options_avec(std::move(commandes_en_plus))) {}

// donnees_ and travail_ are computed from racine_, which works because racine_ is declared before
// them in the class. Only travail_ is created here; the data path is left to the opening of the
// depot.
Harnais::Harnais(OptionsHarnais options)
    : donnees_(racine_.chemin() / "donnees"), travail_(racine_.chemin() / "travail"), options_(std::move(options)) {
  std::filesystem::create_directories(travail_);
  coffre::installer_interne();
  demarrer_surface();
}

Harnais::~Harnais() {
  // The surface's context was built on *hote_, so the surface goes first. The temporary directory,
  // a member declared earlier, is erased after both.
  surface_.reset();
  hote_.reset();
}

void Harnais::demarrer_surface() {
  hote_ = std::make_unique<HoteEnregistreur>(donnees_);
  // Heure fixe : les dates écrites ne dépendent pas du moment de l'essai.
  const auto instant = std::chrono::sys_days{std::chrono::year{2026} / 3 / 14} + std::chrono::hours{9};
  const pseudonymisation::horodatage::Horloge horloge =
      options_.horloge ? options_.horloge : pseudonymisation::horodatage::Horloge([instant] { return instant; });
  auto ouverture = depot::ouvrir(donnees_ / "depot", horloge);
  // Without a depot there is no session to test, so the failure leaves the constructor, or
  // redemarrer, as an exception.
  if (!ouverture) throw std::runtime_error(ouverture.error());
  surface::Contexte contexte{*hote_, commandes::EtatPartage(commandes::EtatHote::avec_depot(std::move(ouverture->depot))),
                             commandes::Interrupteur{}, horloge};
  client_local::Milieu milieu;
  milieu.resolveur = options_.resolveur;
  // The lambda holds its own copy of the map. A name missing from it gives nullopt, while a name
  // mapped to an empty string gives that empty string.
  milieu.variable = [environnement = options_.environnement](const char* nom) -> std::optional<std::string> {
    auto it = environnement.find(std::string_view(nom));
    if (it == environnement.end()) return std::nullopt;
    return it->second;
  };
  milieu.delai_connexion = options_.delai_connexion;
  milieu.silence_completion = options_.silence_completion;
  milieu.silence_modeles = options_.silence_modeles;
  if (!milieu.resolveur) milieu.resolveur = client_local::Milieu::systeme().resolveur;
  contexte.milieu = std::move(milieu);
  contexte.cibles = options_.cibles;
  contexte.mode = options_.mode;
  auto table = surface::table_des_commandes();
  // The extra commands are copied, not moved, because options_ must serve again when redemarrer
  // rebuilds the table.
  for (const auto& commande : options_.commandes_en_plus) table.push_back(commande);
  surface_ = std::make_unique<surface::Surface>(std::move(contexte), std::move(table));
}

// The new host starts blank: recorded events, launches, absent programs and the chosen exit status
// are gone. A reference taken from hote() or contexte() before this call is dangling afterwards.
void Harnais::redemarrer() {
  surface_.reset();
  hote_.reset();
  coffre::essais::oublier_cle();
  demarrer_surface();
}

void Harnais::oublier_cle() { coffre::essais::oublier_cle(); }

std::future<std::expected<std::string, std::string>> Harnais::lancer(std::string_view nom, std::string_view corps) {
  // Shared ownership keeps the promise alive until the callback runs, even when lancer has already
  // returned.
  auto promesse = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  auto avenir = promesse->get_future();
  const bool connue =
      surface_->appeler(nom, corps, [promesse](std::expected<std::string, vues::ErreurCommande> reponse) {
        if (reponse) {
          promesse->set_value(std::move(*reponse));
        } else {
          promesse->set_value(std::unexpected(std::move(reponse.error().phrase)));
        }
      });
  // For an unknown name the promise is fulfilled here instead of in the callback. This relies on
  // appeler not calling back when it returns false, since a second set_value would throw.
  if (!connue) promesse->set_value(std::unexpected("Command " + std::string(nom) + " not found"));
  return avenir;
}

std::expected<std::string, vues::ErreurCommande> Harnais::invoquer_avec_genre(std::string_view nom,
                                                                              std::string_view corps) {
  auto promesse = std::make_shared<std::promise<std::expected<std::string, vues::ErreurCommande>>>();
  auto avenir = promesse->get_future();
  const bool connue = surface_->appeler(nom, corps, [promesse](std::expected<std::string, vues::ErreurCommande> r) {
    promesse->set_value(std::move(r));
  });
  if (!connue) return std::unexpected(vues::ErreurCommande("Command " + std::string(nom) + " not found"));
  // Blocks with no time limit until the command answers.
  return avenir.get();
}

std::expected<std::string, std::string> Harnais::invoquer(std::string_view nom, std::string_view corps) {
  return lancer(nom, corps).get();
}

json::Json lu(const std::expected<std::string, std::string>& reponse) {
  // GoogleTest evaluates the streamed part only when the check fails, so error() is read only when
  // there is no value.
  EXPECT_TRUE(reponse.has_value()) << reponse.error();
  return reponse ? json::Json::parse(*reponse) : json::Json();
}

std::string erreur(const std::expected<std::string, std::string>& reponse) {
  EXPECT_FALSE(reponse.has_value()) << *reponse;
  return reponse ? std::string() : reponse.error();
}

std::string octets(const std::filesystem::path& chemin) {
  std::ifstream f(chemin, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// dump adds the surrounding quotes and the escapes, so the result goes into a JSON body as it is,
// without quotes around it.
std::string cite(const std::filesystem::path& chemin) { return json::Json(chemin.string()).dump(); }

}  // namespace application::essais

#include "coffre.hpp"

#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "disque.hpp"

namespace application::coffre {

namespace correspondance = pseudonymisation::correspondance;
using pseudonymisation::Erreur;
using pseudonymisation::Resultat;

namespace {

// Emplacements du processus : le mode (posé par l'installation, jamais
// retiré) et la clé de session (posée au premier tirage réussi).
std::atomic<bool> MODE{false};
std::once_flag UNE_FOIS;

std::mutex& verrou_cle() {
  static std::mutex verrou;
  return verrou;
}
std::optional<correspondance::Cle>& CLE_SESSION() {
  static std::optional<correspondance::Cle> cle;
  return cle;
}

// 0, ou le code errno du tirage.
int tirer(correspondance::Cle& cle) {
  std::size_t tire = 0;
  while (tire < correspondance::Cle::kTaille) {
    const ssize_t n = ::getrandom(cle.donnees() + tire, correspondance::Cle::kTaille - tire, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    tire += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

Resultat<correspondance::Cle> CoffreHote::cle(std::string_view dossier) const {
  if (dossier != kDossierLocal) {
    return pseudonymisation::echec(Erreur::trousseau("dossier inconnu du coffre : « " + std::string(dossier) +
                                                     " » — v1 n'ouvre que « " + std::string(kDossierLocal) + " »"));
  }
  if (!MODE.load(std::memory_order_acquire)) {
    return pseudonymisation::echec(Erreur::trousseau("coffre non installé"));
  }
  {
    std::lock_guard verrou(verrou_cle());
    if (CLE_SESSION()) return *CLE_SESSION();
  }
  // Tirée hors du verrou : un autre fil peut poser la sienne entre-temps,
  // c'est alors elle qui reste.
  correspondance::Cle tiree;
  if (const int code = tirer(tiree); code != 0) {
    return pseudonymisation::echec(Erreur::trousseau("tirage de clé : " + disque::texte_errno(code)));
  }
  std::lock_guard verrou(verrou_cle());
  if (!CLE_SESSION()) CLE_SESSION() = tiree;
  return *CLE_SESSION();
}

void installer_interne() {
  std::call_once(UNE_FOIS, [] {
    MODE.store(true, std::memory_order_release);
    auto installe = correspondance::installer_fournisseur_de_cle(std::make_unique<CoffreHote>());
    if (!installe) {
      pseudonymisation::faute_de_programmation("première installation du coffre : " + installe.error().affichage());
    }
  });
}

namespace essais {
void oublier_cle() {
  std::lock_guard verrou(verrou_cle());
  CLE_SESSION().reset();
}
}  // namespace essais

}  // namespace application::coffre

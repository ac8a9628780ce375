/*
 * Publishes one key provider in an atomic pointer and passes key requests on to it. Installation
 * fills the empty slot by compare-and-exchange, so of several threads installing at once a single
 * one wins. A request first writes its announcement, then checks the environment variable, and
 * reads the slot last, so the provider has to be installed before the first request.
 */
#include "correspondance/fournisseur_cle.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#include "unicode.hpp"

namespace pseudonymisation::correspondance {

namespace {

// getenv receives data() directly, so the view must keep covering a whole null-terminated literal.
constexpr std::string_view kVariable = "KW_CLE_DEV";

// Jamais libéré : des fils peuvent encore demander une clé pendant la sortie
// du processus.
std::atomic<FournisseurDeCle*> FOURNISSEUR_DE_CLE{nullptr};

}  // namespace

Resultat<void> installer_fournisseur_de_cle(std::unique_ptr<FournisseurDeCle> fournisseur) {
  if (fournisseur == nullptr) faute_de_programmation("fournisseur de clé nul offert à l'installation");
  FournisseurDeCle* attendu = nullptr;
  // The release half publishes the finished provider to the acquire load in
  // cle_du_dossier_annoncee. On refusal the unique_ptr still owns the offer and destroys it on
  // return.
  if (!FOURNISSEUR_DE_CLE.compare_exchange_strong(attendu, fournisseur.get(), std::memory_order_acq_rel)) {
    return echec(Erreur::trousseau(
        "fournisseur de clé DÉJÀ installé : il ne se remplace pas en cours de processus"));
  }
  // Ownership is given up only after the exchange has succeeded; keeping it would destroy an
  // object that other threads can already reach.
  fournisseur.release();
  return {};
}

Resultat<void> cle_de_developpement() {
  const char* valeur = std::getenv(kVariable.data());
  if (valeur == nullptr) return {};
  const std::string_view texte(valeur);
  if (!unicode::est_utf8_valide(texte) || unicode::rogner(texte).empty()) return {};
  const std::string nom(kVariable);
  // The message gives the variable's name and leaves its value out.
  return echec(Erreur::trousseau(nom +
                                 " est définie dans un binaire de PRODUCTION : la clé de développement n'y a "
                                 "aucun effet. Retirer la variable (`unset " +
                                 nom + "`) avant de relancer."));
}

Resultat<Cle> cle_du_dossier_annoncee(std::string_view dossier, Progression& progression) {
  // L'annonce précède tout refus : l'utilisateur sait pourquoi une fenêtre
  // d'autorisation pourrait s'ouvrir.
  progression.message("→ accès au trousseau du système pour la clé du dossier " + std::string(dossier) +
                          " — si une autorisation est demandée à l'écran, l'accorder (« Toujours autoriser » "
                          "évite qu'elle revienne à chaque recompilation de l'outil)",
                      true);
  if (auto dev = cle_de_developpement(); !dev) return echec(std::move(dev.error()));
  const FournisseurDeCle* fournisseur = FOURNISSEUR_DE_CLE.load(std::memory_order_acquire);
  if (fournisseur != nullptr) return fournisseur->cle(dossier);
  return echec(Erreur::trousseau("aucune clé disponible pour le dossier « " + std::string(dossier) +
                                 " » : le trousseau du système n'est pas compilé dans cette version, et l'hôte "
                                 "n'a pas installé de fournisseur de clé "
                                 "(`correspondance::installer_fournisseur_de_cle`)"));
}

}  // namespace pseudonymisation::correspondance

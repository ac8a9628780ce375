/*
 * Builds, empties and persists the session that the page's commands share, and holds the few
 * commands that act on it as a whole. Commands reach an EtatHote through the lock that EtatPartage
 * hands out. Inside it, the attested list, the key and the path of the copies table are the
 * sources of truth. The return pairs, the substitution state and the fingerprint are derived from
 * them, built on demand and dropped when their source changes. Starting over erases the disk side
 * first, then the memory.
 */
#include "commandes.hpp"
#include "pseudonymisation/src/fichiers.hpp"

#include <system_error>
#include <utility>

#include "lien.hpp"
#include "paquet.hpp"

namespace application::commandes {

EtatHote EtatHote::avec_depot(std::unique_ptr<depot::DepotFichiers> depot) {
  EtatHote etat;
  etat.depot = std::move(depot);
  return etat;
}

void EtatHote::reset_lot() {
  file.clear();
  ignores.clear();
  hors_langue.clear();
  lignes_residus.clear();
  verdicts.clear();
  hotes_vus.clear();
  ecrits.clear();
  en_cours.reset();
  document_en_cours.reset();
  chemin_lot.reset();
  sources_lot.clear();
  ecrits_sources = 0;
  echecs.clear();
  decisions_hotes = pseudonymisation::hotes::DecisionsHotes::vide();
  mots_du_lot.reset();
  paires_du_lot.reset();
  avance_du_lot.reset();
  liste_des_copies.reset();
}

std::expected<void, std::string> EtatHote::persister_lien(const HoteApp& hote) const {
  return lien::ecrire(hote, lien::LienSession{chemin_source, chemin_table_paquet});
}

// The old pairs are dropped before the rebuild, so a failed rebuild leaves none behind and the
// next call for a document comes back here for a full one.
std::expected<void, std::string> EtatHote::persister_paires() {
  paires_du_lot.reset();
  if (!phrase || !chemin_table_paquet || !table_validee) return {};
  auto lot = paquet::PairesDuLot::rebatir(*chemin_table_paquet, *phrase, *depot, table_validee->table());
  if (!lot) return std::unexpected(std::move(lot.error()));
  paires_du_lot = std::move(*lot);
  return {};
}

// Takes the short path only if the kept pairs still match the current table path, key and list. A
// failed addition forgets them, and ARebatir, the answer that an addition is not enough, also
// leads to the full rebuild.
std::expected<void, std::string> EtatHote::persister_paires_de(const std::string& document) {
  if (!phrase || !chemin_table_paquet || !table_validee) return {};
  if (!paires_du_lot || !paires_du_lot->vaut_pour(*chemin_table_paquet, *phrase, table_validee->table())) {
    return persister_paires();
  }
  auto ajout = paires_du_lot->ajouter(*depot, document);
  if (!ajout) {
    paires_du_lot.reset();
    return std::unexpected(std::move(ajout.error()));
  }
  if (*ajout == paquet::PairesDuLot::Ajout::ARebatir) return persister_paires();
  return {};
}

void EtatHote::poser_validee(std::optional<pseudonymisation::facade::TableValidee> table) {
  table_validee = std::move(table);
  table_paquet_en_attente = false;
  etat_substitution.reset();
  paires_du_lot.reset();
  avance_du_lot.reset();
  empreinte_gardee.reset();
}

std::expected<pseudonymisation::remplacement::EtatSubstitutionDossier*, std::string>
EtatHote::etat_substitution_du_lot() {
  if (!table_validee) return std::unexpected(std::string("aucune liste confirmée — validez d'abord les faux noms."));
  if (!phrase || !chemin_table_paquet) return std::unexpected(std::string("indiquez la clé de restitution."));
  // The state outlives a batch, so its fingerprint is compared with the current list's before it
  // is reused. The returned pointer aims into the session: it holds until the state is reset or
  // replaced, and needs the session lock.
  if (!etat_substitution || !etat_substitution->verifier_empreinte(empreinte_liste())) {
    auto etat = paquet::etat_substitution_du_paquet(*chemin_table_paquet, table_validee->table(), *phrase);
    if (!etat) return std::unexpected(std::move(etat.error()));
    etat_substitution = std::move(*etat);
  }
  // Gardé d'un lot à l'autre, l'état reçoit les mots des sources du lot en cours.
  etat_substitution->poser_mots_des_sources(mots_du_lot);
  return &*etat_substitution;
}

const std::string& EtatHote::empreinte_liste() {
  static const std::string kAucune;
  if (!table_validee) return kAucune;
  const pseudonymisation::modele::TableCorrespondance& table = table_validee->table();
  // The whole table is compared by value with the copy kept beside the fingerprint, so a list
  // modified in place is noticed too.
  if (!empreinte_gardee || empreinte_gardee->first != table) {
    empreinte_gardee.emplace(table, table.empreinte_pour_validation());
  }
  return empreinte_gardee->second;
}

EtatPartage::EtatPartage(EtatHote etat) : partage_(std::make_shared<Partage>()) {
  partage_->etat = std::move(etat);
}

// The Verrou holds a plain pointer and a lock on a mutex owned by Partage, so some EtatPartage
// copy must outlive it.
EtatPartage::Verrou EtatPartage::verrouiller() const { return Verrou(partage_->mutex, partage_->etat); }

std::expected<fs::path, std::string> chemin_table(const HoteApp& hote) {
  auto racine = lien::racine_app(hote);
  if (!racine) return std::unexpected(std::move(racine.error()));
  return *racine / "table.chiffree";
}

std::expected<void, std::string> oublier_scratch(const fs::path& chemin) {
  std::error_code ec;
  const fs::file_status etat = fs::symlink_status(chemin, ec);
  // Des métadonnées illisibles valent « rien ici », quelle qu'en soit la raison.
  if (ec || !fs::exists(etat)) return {};
  // A false result without an error code means the file vanished after the check, which counts as
  // success.
  if (!fs::remove(chemin, ec) && ec) {
    return std::unexpected("impossible d'effacer la table de session : " + pseudonymisation::fichiers::texte_errno(ec.value()));
  }
  return {};
}

void zozuda_interrompre(const Interrupteur& stop) { stop.lever(); }

std::expected<void, std::string> zozuda_recommencer(const HoteApp& hote, const EtatPartage& etat) {
  auto chemin = chemin_table(hote);
  if (!chemin) return std::unexpected(std::move(chemin.error()));
  // If the file or the repository refuses, the fields below keep their values and the command can
  // be tried again. The link goes last, so its error comes back with the session already emptied.
  auto session = etat.verrouiller();
  if (auto oubli = oublier_scratch(*chemin); !oubli) return std::unexpected(std::move(oubli.error()));
  if (auto vide = session->depot->vider(); !vide) return std::unexpected(std::move(vide.error()));
  session->table_preparee.reset();
  session->poser_validee(std::nullopt);
  session->chemin_source.reset();
  session->phrase.reset();
  session->chemin_table_paquet.reset();
  session->reset_lot();
  return lien::effacer(hote);
}

}  // namespace application::commandes

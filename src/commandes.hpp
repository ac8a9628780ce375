// La session que partagent les commandes de la page : le dépôt, la liste en
// relecture ou attestée, la source, la clé de restitution, le dossier des
// copies et l'état du lot en cours.
//
// `EtatPartage` est le seul verrou autour de la session : une commande le
// tient tant qu'elle travaille, et celui du dépôt ne se prend qu'après lui.
// Un verrou ne s'empoisonne pas en C++ : une exception qui sort d'un travail
// libère le verrou en déroulant la pile, et le cadre des commandes
// (surface.hpp) décide de la réponse. `Interrupteur` est le drapeau d'arrêt,
// lu sans verrou.
//
// La table de session (« table.chiffree » du dossier de données) porte la
// liste courante sous la clé de session, qui ne vit qu'en mémoire : rien ne
// la relit, et tant qu'elle existe une nouvelle liste est refusée.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "depot.hpp"
#include "hote_app.hpp"
#include "pseudonymisation/src/envoi.hpp"
#include "pseudonymisation/src/facade.hpp"
#include "pseudonymisation/src/hotes.hpp"
#include "pseudonymisation/src/remplacement/substituts.hpp"
#include "pseudonymisation/src/verdicts_manuels.hpp"
#include "vues.hpp"

namespace application::commandes {

namespace fs = std::filesystem;

struct EtatHote {
  std::unique_ptr<depot::DepotFichiers> depot;

  // Le lot en cours et ses pauses.
  std::vector<fs::path> file;
  std::vector<std::string> ignores;
  std::vector<std::string> hors_langue;
  std::vector<pseudonymisation::envoi::LigneCahier> lignes_residus;
  std::vector<pseudonymisation::verdicts_manuels::VerdictManuel> verdicts;
  std::vector<pseudonymisation::hotes::HoteVu> hotes_vus;
  std::vector<vues::VueEcrit> ecrits;
  std::optional<fs::path> en_cours;
  std::optional<std::string> document_en_cours;
  pseudonymisation::hotes::DecisionsHotes decisions_hotes = pseudonymisation::hotes::DecisionsHotes::vide();

  // La session.
  std::optional<pseudonymisation::facade::TablePreparee> table_preparee;
  std::optional<pseudonymisation::facade::TableValidee> table_validee;
  std::optional<fs::path> chemin_source;
  std::optional<std::string> phrase;
  std::optional<fs::path> chemin_table_paquet;
  // L'état de substitution du dossier des copies, fait depuis la liste
  // attestée ; oublié chaque fois que cette liste change.
  std::optional<pseudonymisation::remplacement::EtatSubstitutionDossier> etat_substitution;

  // Une session neuve autour du dépôt ouvert : tout vide, rien de choisi.
  static EtatHote avec_depot(std::unique_ptr<depot::DepotFichiers> depot);

  // Vide l'état du lot ; le dépôt, les tables, la source, la clé et la
  // table du dossier des copies restent.
  void reset_lot();

  // Écrit le lien de session (source et table du dossier des copies) ;
  // l'erreur du lien est rendue telle quelle, la session ne change pas.
  std::expected<void, std::string> persister_lien(const HoteApp& hote) const;
};

// Le verrou unique autour de la session ; les copies partagent la même.
class EtatPartage {
 public:
  explicit EtatPartage(EtatHote etat);

  // Tient le verrou de la session pendant sa vie.
  class Verrou {
   public:
    EtatHote& operator*() const { return *etat_; }
    EtatHote* operator->() const { return etat_; }

   private:
    friend class EtatPartage;
    Verrou(std::mutex& mutex, EtatHote& etat) : verrou_(mutex), etat_(&etat) {}
    std::unique_lock<std::mutex> verrou_;
    EtatHote* etat_;
  };

  Verrou verrouiller() const;

 private:
  struct Partage {
    std::mutex mutex;
    EtatHote etat;
  };
  std::shared_ptr<Partage> partage_;
};

// Le drapeau d'arrêt partagé, baissé au départ.
class Interrupteur {
 public:
  void lever() const { drapeau_->store(true, std::memory_order_seq_cst); }
  void baisser() const { drapeau_->store(false, std::memory_order_seq_cst); }
  bool leve() const { return drapeau_->load(std::memory_order_seq_cst); }

 private:
  std::shared_ptr<std::atomic<bool>> drapeau_ = std::make_shared<std::atomic<bool>>(false);
};

// Le chemin de la table de session, dans le dossier de données (créé au
// besoin) : erreurs de `lien::racine_app`.
std::expected<fs::path, std::string> chemin_table(const HoteApp& hote);

// Efface la table de session ; sans rien au chemin, ne fait rien.
// « impossible d'effacer la table de session : {} ».
std::expected<void, std::string> oublier_scratch(const fs::path& chemin);

// Lève le drapeau d'arrêt ; ne prend pas la session.
void zozuda_interrompre(const Interrupteur& stop);

// Nouveau traitement : efface la table de session, vide le dépôt, oublie
// les listes, la source, la clé et la table du dossier des copies, puis
// efface le lien. Le dossier des copies et les réglages restent.
std::expected<void, std::string> zozuda_recommencer(const HoteApp& hote, const EtatPartage& etat);

}  // namespace application::commandes

// La façade du moteur : le cycle de vie de la table de correspondance.
//
// `preparer_table` fait d'une liste d'identités saisies une table en
// relecture (`TablePreparee`) : graine et décalage des dates tirés du seul
// identifiant de dossier, formes disputées mises de côté, tirage, contrôle,
// puis écriture chiffrée sous la clé du dossier. Une table n'est faite
// qu'une fois par dossier : un nouveau tirage remapperait toutes les
// identités et rendrait illisibles les documents déjà traités, donc un
// chemin où quelque chose existe, ou qu'on ne peut pas examiner, est refusé.
// Un tirage que le contrôle refuse n'est jamais rendu.
//
// Les décisions de relecture changent la table en mémoire ; `persister` et
// `attester_relecture` l'écrivent, avec les dérogations décidées. Seule
// l'attestation, ou une table chargée qui porte la sienne, donne une
// `TableValidee`, la seule forme sous laquelle une table pseudonymise.
//
// `traiter_arbitre` ouvre la préparation du texte sortant d'un document
// (module envoi) avec une table validée ; `rendre_avec_paires` rend les noms
// réels d'une copie revenue (module depseudonymisation). Tout s'exécute sur le fil de
// l'appelant, hors la recherche des noms d'un texte sortant ; la clé du
// dossier n'est demandée qu'une fois tous les contrôles passés.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "correspondance/controle.hpp"
#include "depseudonymisation.hpp"
#include "depot_hote.hpp"
#include "envoi.hpp"
#include "erreur.hpp"
#include "gazetteer.hpp"
#include "modele.hpp"
#include "progression.hpp"
#include "relecture.hpp"
#include "saisie.hpp"

namespace pseudonymisation::facade {

using saisie::EntreeSaisie;
using relecture::DecisionRelecture;

class TableValidee;
struct AttestationRefusee;

// Une paire de codes d'entités qui se ressemblent.
using AlerteProche = std::pair<std::string, std::string>;

struct TablePreparee {
  modele::TableCorrespondance table;
  // Les codes qui réclamaient chaque forme contestée à la préparation.
  std::vector<std::vector<std::string>> conflits;
  std::string dossier;
  std::filesystem::path chemin;
  // Dérogations décidées pendant la relecture ; elles remplacent celles de
  // la table à chaque écriture.
  std::vector<modele::DerogationSegment> derogations;
  std::vector<AlerteProche> alertes_proches;
  // Les mots des sources du lot, que les tirages de la relecture évitent
  // aussi ; jamais écrits.
  std::shared_ptr<const correspondance::MotsDuDossier> mots_du_dossier;

  // L'attestation a son entrée propre ; rien n'est écrit.
  Resultat<void> decider(DepotHote& depot, const DecisionRelecture& decision);

  Resultat<void> persister(Progression& progression) const;

  // Une table chargée, à relire de nouveau : son tirage est contrôlé, rien
  // n'est écrit et aucune clé n'est demandée.
  static Resultat<TablePreparee> reprendre_pour_relecture(modele::TableCorrespondance table, std::string dossier,
                                                          std::filesystem::path chemin);

  // En cas d'échec la table revient, non validée, avec l'erreur.
  static std::expected<TableValidee, AttestationRefusee> attester_relecture(TablePreparee preparee,
                                                                           std::string_view horodatage,
                                                                           Progression& progression);
};

struct AttestationRefusee {
  TablePreparee table;
  Erreur erreur;
};

class TableValidee {
 public:
  // Refuse une table sans date de validation ; l'empreinte n'est pas
  // recalculée ici (le verdict d'envoi la vérifie).
  static Resultat<TableValidee> depuis_table_chargee(modele::TableCorrespondance table);

  const modele::TableCorrespondance& table() const { return table_; }
  const std::vector<modele::DerogationSegment>& derogations() const { return derogations_; }

 private:
  friend struct TablePreparee;
  TableValidee(modele::TableCorrespondance table, std::vector<modele::DerogationSegment> derogations)
      : table_(std::move(table)), derogations_(std::move(derogations)) {}

  modele::TableCorrespondance table_;
  std::vector<modele::DerogationSegment> derogations_;
};

// `mots` : ceux des sources du lot (correspondance::ajouter_mots_du_texte),
// qu'aucun faux prénom, nom, racine ni sigle ne sera.
Resultat<TablePreparee> preparer_table(std::string_view dossier, std::span<const EntreeSaisie> saisies,
                                       modele::ModeSubstituts mode, const std::filesystem::path& chemin,
                                       Progression& progression,
                                       std::shared_ptr<const correspondance::MotsDuDossier> mots = nullptr);

// Graine du tirage : les 16 premiers chiffres hexadécimaux du SHA-256 de
// l'identifiant ; décalage des dates : ±(30 + graine mod 136) jours, positif
// quand le bit de valeur 128 de la graine est levé.
std::uint64_t graine_du_dossier(std::string_view dossier);
std::int64_t decalage_des_dates(std::uint64_t graine);

Erreur refus_de_controle(const correspondance::RapportTirage& rapport, bool reprise);

// Paires d'entités de même catégorie dont deux formes réelles se
// ressemblent, dans l'ordre de la table.
std::vector<AlerteProche> alertes_entites_proches(std::span<const modele::EntreeCorrespondance> entrees);

// Les seuils de l'appariement des noms que la façade passe aux substitutions.
gazetteer::SeuilsGazetteer seuils_par_defaut();

// Le texte sortant d'un document, sous les dérogations de la table validée
// et les seuils par défaut ; sa recherche des noms sur `reglages.fils` fils.
envoi::ResultatEnvoi traiter_arbitre(DepotHote& depot, const TableValidee& table, std::string_view document_id,
                                     std::string_view fournisseur, const envoi::ContexteEnvoi& contexte,
                                     Progression& progression, const envoi::ReglagesTraitement& reglages = {});

// La substitution d'un document dont un lot enchaîne lui-même le balayage
// et la consignation (envoi::PreparationEnChaine), sous les dérogations de
// la table validée ; le texte et les segments sont ceux que le dépôt rendra.
std::expected<envoi::PreparationEnChaine, envoi::EchecEnvoi> substituer_pour_lot(
    const TableValidee& table, std::string texte, std::vector<modele::SegmentSource> segments,
    std::string_view fournisseur, const envoi::ContexteEnvoi& contexte, envoi::RecherchesGardees& recherches,
    Progression& progression, const envoi::ReglagesTraitement& reglages = {});

// Les textes sortants des documents d'un traitement, dans l'ordre donné :
// les mêmes que `traiter_arbitre` appelé pour chacun sous le même contexte,
// la recherche et le balayage faits sur `reglages.fils` fils.
std::vector<envoi::ResultatEnvoi> traiter_arbitres(DepotHote& depot, const TableValidee& table,
                                                   std::span<const std::string> documents,
                                                   std::string_view fournisseur, const envoi::ContexteEnvoi& contexte,
                                                   Progression& progression,
                                                   const envoi::ReglagesTraitement& reglages = {});

// Les noms réels d'une copie revenue, depuis les paires du dossier et la
// table ; n'échoue jamais.
depseudonymisation::DocumentEnClair rendre_avec_paires(std::string_view texte,
                                                       const modele::TableCorrespondance& table,
                                                       std::span<const remplacement::PaireReversible> paires);

// Même rendu quand l'appelant sait de quel document la copie revient : ses
// paires passent avant celles du dossier, si bien qu'une identité écrite de
// deux façons dans le dossier reprend, dans chaque copie, l'écriture de son
// propre document.
depseudonymisation::DocumentEnClair rendre_avec_paires(
    std::string_view texte, const modele::TableCorrespondance& table,
    std::span<const remplacement::PaireReversible> paires_du_document,
    std::span<const remplacement::PaireReversible> paires_du_dossier);

}  // namespace pseudonymisation::facade

// Le dépôt de l'espace de travail : documents ingérés, leurs textes
// normalisés (en clair : rendre les noms en a besoin), segments, résumés de
// pseudonymisation, cartes de remplacements et journal des envois, gardés
// entre les traitements et d'un démarrage à l'autre. C'est l'unique
// `DepotHote` de l'application.
//
// Sur le disque, dans le dossier du dépôt (0700) :
// - « etat.json » (0600) : le contenu entier, un objet JSON indenté aux six
//   membres "documents", "textes", "segments", "pseudonymisations",
//   "cartes", "envois", dans cet ordre, chaque enregistrement sous sa forme
//   JSON du modèle ; il se pose par « etat.json.tmp », vidé sur le disque
//   puis renommé ;
// - « etat.journal » (0600) : les changements faits depuis la dernière
//   pose d'etat.json, une ligne JSON compacte chacun, après une première
//   ligne qui porte l'empreinte SHA-256 de l'etat.json qu'ils prolongent.
//   Chaque ligne est écrite avant que son changement soit rendu (un
//   programme tué la garde) et vidée sur le disque avant lui, sauf celles
//   de l'ingestion et de la pseudonymisation d'un document : elles le sont
//   avec la ligne suivante qui l'est (l'envoi consigné qui clôt la
//   préparation du document, avant que rien n'en sorte du dépôt), ou à la
//   fermeture du dépôt ; une coupure de courant entre les deux peut perdre
//   ces lignes-là, jamais celles d'avant. Quand le journal dépasse
//   etat.json, le contenu entier est reposé et le journal effacé, si bien
//   qu'un lot de N documents écrit au plus trois fois son contenu (une fois
//   et demie à deux fois mesurées), et non N fois ; la pose sérialise sur le
//   fil appelant, hache et écrit sur un fil à part.
//
// Contrat de chaque opération qui change le dépôt : tous les refus sont
// trouvés avant d'écrire ; le changement est écrit (journal ou pose),
// puis seulement adopté en mémoire ; un refus ou un échec d'écriture laisse
// la mémoire et les fichiers tels qu'avant l'appel (un échec d'écriture est
// DonneeInvalide, porteur du texte de l'écriture). Tout ce qui est rendu
// est une copie. Un verrou garde le contenu, tenu de la première lecture à
// la dernière écriture ; il se prend après celui de la session.
// `paires_reversibles` le relâche avant d'appeler le moteur.
//
// Identifiants : documents "D001"…"D999", "D1000"… (nombre de documents
// gardés plus un), segments "<document>-S" et l'ordre sur quatre chiffres au
// moins ; dates RFC 3339 UTC de l'horloge donnée à `ouvrir`. Positions en
// caractères, fin exclue. Le dépôt ne fait que croître jusqu'à `vider`.
//
// Ouverture : etat.json lu s'il existe (un etat.json.tmp restant est alors
// ignoré), sinon etat.json.tmp repris s'il existe, sinon un dépôt vide ;
// puis le journal rejoué s'il prolonge bien ce contenu. Un fichier qui ne
// s'analyse pas est mis de côté sous « etat.json.illisible-<date UTC> »,
// jamais effacé, et le dépôt s'ouvre vide avec un avis pour le démarrage ;
// un fichier qui ne se lit pas du tout arrête l'ouverture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pseudonymisation/src/depot_hote.hpp"
#include "pseudonymisation/src/horodatage.hpp"
#include "pseudonymisation/src/modele/table.hpp"
#include "pseudonymisation/src/remplacement/paires.hpp"

namespace application::depot {

namespace modele = pseudonymisation::modele;

inline constexpr char kNomEtat[] = "etat.json";
inline constexpr char kNomJournal[] = "etat.journal";

struct Contenu {
  std::vector<modele::DocumentIngere> documents;  // ordre d'ingestion
  std::map<std::string, std::string> textes;       // par identifiant de document
  modele::SegmentsParDocument segments;            // ordre croissant dans chaque liste
  std::vector<modele::Zozudanymisation> pseudonymisations;  // la dernière d'un document est la sienne
  modele::CartesRemplacements cartes;              // la carte de la dernière pseudonymisation
  std::vector<modele::EntreeEnvoi> envois;         // identifiants uniques

  Contenu clone() const { return *this; }
  bool operator==(const Contenu&) const = default;
};

// Lit et analyse un fichier de dépôt : « lecture du dépôt : {} » (fichier
// illisible) ou « dépôt illisible : {} » (le rapport du lecteur JSON : un
// membre manquant ou répété, des caractères après l'objet…). Accepte aussi
// un tableau des six membres ; ignore les membres inconnus.
std::expected<Contenu, std::string> lire_contenu(const std::filesystem::path& chemin);

// Analyse les octets d'un fichier de dépôt ; l'échec est le rapport du
// lecteur JSON. `par_morceaux` : la forme que le dépôt écrit est lue
// enregistrement par enregistrement (même résultat, une fraction de la
// mémoire) ; sans, le fichier entier est analysé d'un bloc.
std::expected<Contenu, std::string> analyser_contenu(std::string_view octets, bool par_morceaux = true);

// Les octets d'etat.json pour ce contenu, ou « sérialisation du dépôt : {} ».
std::expected<std::string, std::string> serialiser(const Contenu& contenu);

// Pose le contenu entier sur `chemin` par son temporaire (extension
// remplacée par "json.tmp"). Échecs : « sérialisation du dépôt : {} »,
// « écriture du dépôt : {} », « pose du dépôt : {} », « remplacement du
// dépôt : {} ».
std::expected<void, std::string> ecrire(const std::filesystem::path& chemin, const Contenu& contenu);

class DepotFichiers;

struct Ouverture {
  std::unique_ptr<DepotFichiers> depot;
  // Présent quand un fichier illisible a été mis de côté : à montrer au
  // démarrage.
  std::optional<std::string> avis;
};

// Le texte d'un échec que le dépôt rend : une écriture ratée du dépôt (disque
// plein, dossier en lecture seule…) se dit comme telle, avec le fichier et
// la cause, et non comme une « donnée invalide en base » ; les autres
// échecs gardent l'affichage du moteur.
std::string texte_d_echec(const pseudonymisation::Erreur& erreur);

// Ouvre le dépôt du dossier (créé en 0700 au besoin : « création du
// dépôt : {} »). Rien n'est écrit, sauf la mise de côté d'un fichier
// illisible. Autres échecs : « lecture du dépôt : {} », « reprise du dépôt
// temporaire : {} », « mise de côté du dépôt : {} ».
std::expected<Ouverture, std::string> ouvrir(
    const std::filesystem::path& dossier,
    pseudonymisation::horodatage::Horloge horloge = pseudonymisation::horodatage::horloge_systeme());

class DepotFichiers final : public pseudonymisation::DepotHote {
 public:
  ~DepotFichiers() override;
  DepotFichiers(const DepotFichiers&) = delete;
  DepotFichiers& operator=(const DepotFichiers&) = delete;

  pseudonymisation::Resultat<std::vector<modele::SegmentSource>> segments_du_document(
      std::string_view document_id) const override;
  pseudonymisation::Resultat<std::string> texte_du_document(std::string_view document_id) const override;
  pseudonymisation::Resultat<modele::SegmentSource> marquer_sensibilite_segment(
      std::string_view segment_id, modele::Sensibilite sensibilite, modele::OrigineSensibilite origine) override;
  pseudonymisation::Resultat<modele::Zozudanymisation> enregistrer_pseudonymisation(
      std::string_view document_id, const modele::TexteZozudanymise& texte) override;
  pseudonymisation::Resultat<void> consigner_envoi(const modele::EntreeEnvoi& entree) override;
  pseudonymisation::Resultat<pseudonymisation::DocumentEtSegments> ingerer_document(
      std::optional<std::string> chemin_source, std::optional<pseudonymisation::json::Json> meta,
      modele::ExtraitSegmente extrait) override;
  pseudonymisation::Resultat<modele::EntreeEnvoi> marquer_envoi_effectue(const modele::BordereauEnvoi& bordereau,
                                                                         std::string_view adr_aipd,
                                                                         std::string_view adr_charte) override;
  pseudonymisation::Resultat<std::vector<modele::Remplacement>> carte_du_document(
      std::string_view document_id) const override;

  // Copie des documents ingérés, dans l'ordre d'ingestion (sans leurs textes).
  std::vector<modele::DocumentIngere> documents() const;

  // Le premier document (ordre d'ingestion) de cette empreinte source.
  std::optional<std::string> id_pour_empreinte(std::string_view empreinte_source) const;

  // Les paires réversibles des documents nommés qui ont un texte et une
  // carte, pris dans l'ordre de leur dernière pseudonymisation : le moteur
  // y rejoue un seul état de dossier. Les autres noms sont ignorés.
  std::vector<pseudonymisation::remplacement::PaireReversible> paires_reversibles(
      const modele::TableCorrespondance& table, std::span<const std::string> documents) const;
  // Le même rejeu, dans un état de dossier déjà fait (la copie d'un rejeu
  // neuf coûte moins que d'en refaire un pour chaque document), fait sur les
  // textes et les cartes du dépôt sans les copier : les paires distinctes,
  // dans l'ordre où elles viennent la première fois.
  std::vector<pseudonymisation::remplacement::PaireReversible> paires_distinctes(
      pseudonymisation::remplacement::RejeuPaires rejeu, std::span<const std::string> documents) const;

  // Ce que `paires_reversibles` donne à rejouer : chaque document retenu,
  // une fois, avec son texte et sa carte, dans le même ordre.
  struct CarteARejouer {
    std::string document;
    pseudonymisation::remplacement::CarteDocument carte;
  };
  std::vector<CarteARejouer> cartes_a_rejouer(std::span<const std::string> documents) const;

  // Vide le dépôt, fichier puis mémoire : quand l'écriture échoue, la
  // mémoire garde ce que tiennent les fichiers et l'erreur est rendue.
  std::expected<void, std::string> vider();

  // Copie du contenu entier.
  Contenu contenu() const;
  // Les mises sur disque du journal depuis l'ouverture (pour les mesures).
  std::uint64_t synchronisations_du_journal() const;
  const std::filesystem::path& chemin() const { return chemin_; }

 private:
  friend std::expected<Ouverture, std::string> ouvrir(const std::filesystem::path&,
                                                      pseudonymisation::horodatage::Horloge);
  struct Changement;

  DepotFichiers(std::filesystem::path chemin, Contenu contenu, pseudonymisation::horodatage::Horloge horloge);

  std::string maintenant() const;
  // Les documents nommés à rejouer, chacun une fois, dans l'ordre de leur
  // dernière pseudonymisation ; verrou tenu, les noms visent le contenu.
  std::vector<std::string_view> retenus_a_rejouer(std::span<const std::string> documents) const;
  // Écrit le changement (journal ou pose entière), puis l'adopte ; verrou
  // tenu. Rien ne change si l'écriture échoue.
  pseudonymisation::Resultat<void> appliquer(Changement changement);
  pseudonymisation::Resultat<void> poser_tout();
  // Ajoute la ligne au journal ; `synchroniser` : elle et celles qui
  // attendent vont sur le disque avant le retour.
  std::expected<void, std::string> journaliser(const std::string& ligne, bool synchroniser);
  // Met sur le disque les lignes écrites qui attendent ; 0 ou le code errno.
  int synchroniser_journal();
  void fermer_journal();

  std::filesystem::path chemin_;
  pseudonymisation::horodatage::Horloge horloge_;
  // Partagé par les lectures qui durent (le rejeu des paires d'un grand
  // texte, sur plusieurs fils à la fois), exclusif partout ailleurs.
  mutable std::shared_mutex verrou_;
  Contenu contenu_;
  // État du disque : etat.json posé et sa taille, son empreinte ; journal
  // ouvert (-1 sinon) et sa taille ; un journal douteux (écriture ratée,
  // reste d'une coupure) force la prochaine pose entière.
  bool etat_pose_ = false;
  std::uint64_t taille_etat_ = 0;
  std::string empreinte_etat_;
  int journal_ = -1;
  std::uint64_t taille_journal_ = 0;
  bool journal_douteux_ = false;
  // Des lignes écrites attendent leur mise sur disque (et l'entrée d'un
  // journal neuf, celle de son dossier).
  bool a_synchroniser_ = false;
  bool dossier_a_synchroniser_ = false;
  std::uint64_t synchronisations_ = 0;
  mutable bool empoisonne_ = false;
};

}  // namespace application::depot

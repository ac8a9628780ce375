// L'interface du dépôt par laquelle le moteur lit et consigne documents,
// segments, cartes de remplacement et journal des envois, sans savoir où ni
// comment ils sont gardés. L'hôte la met en œuvre (dépôt de l'espace de
// travail) et en prête une référence partagée aux opérations du moteur.
//
// Contrat commun :
// - les opérations peuvent être appelées de plusieurs fils à la fois ; la
//   mise en œuvre se synchronise et applique chaque opération d'un bloc ;
// - tout ce qui est rendu est une copie que l'appelant possède ;
// - une opération qui change le dépôt (3 à 7) travaille sur une copie du
//   contenu, la persiste, et ne l'adopte qu'après une persistance réussie ;
//   un échec de persistance rend DonneeInvalide (message du dépôt) et laisse
//   le contenu tel qu'avant l'appel ; un refus ne change rien non plus.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "json.hpp"
#include "modele.hpp"

namespace pseudonymisation {

struct DocumentEtSegments {
  modele::DocumentIngere document;
  std::vector<modele::SegmentSource> segments;
};

class DepotHote {
 public:
  virtual ~DepotHote() = default;

  // 1. Segments par ordre croissant ; document inconnu : liste vide.
  virtual Resultat<std::vector<modele::SegmentSource>> segments_du_document(
      std::string_view document_id) const = 0;

  // 2. Texte normalisé gardé à l'ingestion ; inconnu : DonneeInvalide
  // "document inconnu : {}".
  virtual Resultat<std::string> texte_du_document(std::string_view document_id) const = 0;

  // 3. Segment introuvable : SegmentIntrouvable ; origine `validation`
  // remplacée par une autre : SensibiliteVerrouillee (rien ne change).
  virtual Resultat<modele::SegmentSource> marquer_sensibilite_segment(std::string_view segment_id,
                                                                       modele::Sensibilite sensibilite,
                                                                       modele::OrigineSensibilite origine) = 0;

  // 4. Ajoute une Zozudanymisation et remplace la carte du document.
  virtual Resultat<modele::Zozudanymisation> enregistrer_pseudonymisation(
      std::string_view document_id, const modele::TexteZozudanymise& texte) = 0;

  // 5. Le journal ne fait que croître ; un id déjà consigné est refusé.
  virtual Resultat<void> consigner_envoi(const modele::EntreeEnvoi& entree) = 0;

  // 6. Refuse une empreinte déjà ingérée, des bornes hors du texte et un
  // ordre répété ; rend le document et ses segments triés par ordre.
  virtual Resultat<DocumentEtSegments> ingerer_document(std::optional<std::string> chemin_source,
                                                        std::optional<json::Json> meta,
                                                        modele::ExtraitSegmente extrait) = 0;

  // 7. Passe une entrée de Prepare à Envoye, une seule fois, tant que la
  // dernière pseudonymisation du document a l'empreinte du bordereau.
  virtual Resultat<modele::EntreeEnvoi> marquer_envoi_effectue(const modele::BordereauEnvoi& bordereau,
                                                               std::string_view adr_aipd,
                                                               std::string_view adr_charte) = 0;

  // 8. Carte courante du document ; aucune : liste vide.
  virtual Resultat<std::vector<modele::Remplacement>> carte_du_document(std::string_view document_id) const = 0;
};

}  // namespace pseudonymisation

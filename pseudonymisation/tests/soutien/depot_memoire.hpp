// Dépôt en mémoire pour les essais du moteur, en attendant le dépôt de
// l'espace de travail : il tient le contrat de DepotHote (copies rendues,
// tout ou rien, un verrou par opération) et « persiste » son contenu en JSON
// indenté dans une chaîne. On peut faire échouer les prochaines persistances
// pour vérifier qu'un échec ne laisse aucune trace.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "depot_hote.hpp"

namespace pseudonymisation::essais {

// Date RFC 3339 en UTC : fraction de 3, 6 ou 9 chiffres, la plus courte
// exacte, aucune quand elle est nulle ; décalage "+00:00".
std::string horodatage_utc(std::chrono::system_clock::time_point instant);

class DepotMemoire final : public DepotHote {
 public:
  using Horloge = std::function<std::string()>;

  DepotMemoire();
  explicit DepotMemoire(Horloge horloge);

  Resultat<std::vector<modele::SegmentSource>> segments_du_document(std::string_view document_id) const override;
  Resultat<std::string> texte_du_document(std::string_view document_id) const override;
  Resultat<modele::SegmentSource> marquer_sensibilite_segment(std::string_view segment_id,
                                                               modele::Sensibilite sensibilite,
                                                               modele::OrigineSensibilite origine) override;
  Resultat<modele::Zozudanymisation> enregistrer_pseudonymisation(std::string_view document_id,
                                                                  const modele::TexteZozudanymise& texte) override;
  Resultat<void> consigner_envoi(const modele::EntreeEnvoi& entree) override;
  Resultat<DocumentEtSegments> ingerer_document(std::optional<std::string> chemin_source,
                                                std::optional<json::Json> meta,
                                                modele::ExtraitSegmente extrait) override;
  Resultat<modele::EntreeEnvoi> marquer_envoi_effectue(const modele::BordereauEnvoi& bordereau,
                                                       std::string_view adr_aipd,
                                                       std::string_view adr_charte) override;
  Resultat<std::vector<modele::Remplacement>> carte_du_document(std::string_view document_id) const override;

  // Les `fois` prochaines persistances échouent.
  void faire_echouer_persistance(std::size_t fois = 1);
  std::size_t nombre_persistances() const;
  // Dernier état persisté (vide avant la première persistance).
  std::string etat_persiste() const;

  std::vector<modele::DocumentIngere> documents() const;
  std::vector<modele::Zozudanymisation> pseudonymisations() const;
  std::vector<modele::EntreeEnvoi> journal() const;

 private:
  struct Contenu {
    std::vector<modele::DocumentIngere> documents;
    std::map<std::string, std::string> textes;
    modele::SegmentsParDocument segments;
    std::vector<modele::Zozudanymisation> pseudonymisations;
    modele::CartesRemplacements cartes;
    std::vector<modele::EntreeEnvoi> journal;
  };

  // Persiste `nouveau` puis l'adopte ; appelé verrou tenu.
  Resultat<void> adopter(Contenu nouveau);

  Horloge horloge_;
  mutable std::mutex verrou_;
  Contenu contenu_;
  std::string etat_persiste_;
  std::size_t echecs_a_venir_ = 0;
  std::size_t persistances_ = 0;
};

}  // namespace pseudonymisation::essais

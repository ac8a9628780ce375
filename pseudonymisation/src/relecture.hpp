// Les décisions de la relecture humaine d'une table, et son attestation.
//
// Chaque choix de l'opérateur est une `DecisionRelecture` qu'applique
// `appliquer_decision` : tirer de nouveau, imposer un faux nom, corriger le
// genre ou le secteur, rendre une forme contestée, confirmer la sensibilité
// d'un segment, déroger pour un segment sensible, attester. Les cinq
// premières touchent la table et effacent d'abord son attestation, avant
// tout contrôle : une table changée, ou seulement touchée par une décision
// refusée, doit être attestée de nouveau. Les deux décisions de segment
// passent par le dépôt ou par la liste des dérogations en attente que tient
// l'appelant, jamais par la table.
//
// `valider_table` appose l'attestation : l'horodatage rogné et l'empreinte
// de validation de la table, qui prouve plus tard que rien n'a changé depuis
// la relecture. Tout s'exécute sur le fil de l'appelant.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "correspondance/tirage.hpp"
#include "depot_hote.hpp"
#include "erreur.hpp"
#include "modele.hpp"

namespace pseudonymisation::relecture {

struct DecisionRelecture {
  struct Retirer {
    std::string code;
    bool operator==(const Retirer&) const = default;
  };
  struct Imposer {
    std::string code;
    std::string texte;
    bool operator==(const Imposer&) const = default;
  };
  struct ChangerGenre {
    std::string code;
    modele::Genre genre = modele::Genre::Inconnu;
    bool operator==(const ChangerGenre&) const = default;
  };
  struct ChangerSecteur {
    std::string code;
    std::optional<std::string> secteur;
    bool operator==(const ChangerSecteur&) const = default;
  };
  struct TrancherForme {
    std::string forme;  // telle que tapée
    std::string code;
    bool operator==(const TrancherForme&) const = default;
  };
  struct ConfirmerSensibilite {
    std::string document_id;
    std::uint64_t ordre = 0;
    modele::Sensibilite sensibilite = modele::Sensibilite::basse;
    bool operator==(const ConfirmerSensibilite&) const = default;
  };
  struct Deroger {
    std::string document_id;
    std::uint64_t ordre = 0;
    std::string motif;
    bool operator==(const Deroger&) const = default;
  };
  struct Attester {
    std::string horodatage;
    bool operator==(const Attester&) const = default;
  };

  std::variant<Retirer, Imposer, ChangerGenre, ChangerSecteur, TrancherForme, ConfirmerSensibilite, Deroger,
               Attester>
      valeur;

  bool operator==(const DecisionRelecture&) const = default;
};

// `derogations_en_attente` : la liste de l'appelant, à laquelle `deroger`
// ajoute ; le dépôt ne sert qu'aux deux décisions de segment.
Resultat<void> appliquer_decision(DepotHote& depot, modele::TableCorrespondance& table,
                                  const DecisionRelecture& decision,
                                  std::vector<modele::DerogationSegment>& derogations_en_attente,
                                  std::shared_ptr<const correspondance::MotsDuDossier> mots = nullptr);

// Un refus laisse la table telle qu'elle était.
Resultat<void> valider_table(modele::TableCorrespondance& table, std::string_view horodatage);

Resultat<modele::SegmentSource> segment_par_coordonnees(const DepotHote& depot, std::string_view document_id,
                                                        std::uint64_t ordre);

}  // namespace pseudonymisation::relecture

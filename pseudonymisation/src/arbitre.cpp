/*
 * Decides from the destination a judge declares whether it may be given real surfaces. An
 * undeclared destination is refused and the local machine is accepted at once; an operator
 * endpoint passes only if the prerequisite installed in the process attests successfully.
 */
#include "arbitre.hpp"

#include "conformite.hpp"

namespace pseudonymisation::arbitre {

Resultat<void> refuser_destination_non_declaree(std::string_view sujet, const ArbitreContextuel& juge) {
  const DestinationJuge destination = juge.destination();
  if (std::holds_alternative<NonDeclaree>(destination)) {
    return echec(Erreur::envoi_bloque(
        "le juge des " + std::string(sujet) +
        " ne déclare pas la destination des surfaces réelles qu'il reçoit (poste local ou endpoint déclaré par "
        "l'opérateur) : refusé — voir ArbitreContextuel::destination"));
  }
  if (std::holds_alternative<PosteLocal>(destination)) return {};

  // Stands when no prerequisite is installed; a failed attestation replaces it, so the final
  // refusal ends with the reason that applied.
  Erreur cause = Erreur::envoi_bloque(
      "aucun prérequis de conformité installé par l'hôte — aucune donnée réelle ne sort de la zone locale tant que "
      "l'hôte n'a pas appelé `conformite::installer_prerequis_envoi`");
  if (const conformite::PrerequisEnvoi* prerequis = conformite::prerequis_installe()) {
    // Asked again on each call: a success is not remembered here.
    auto attestation = prerequis->attester();
    if (attestation) return {};
    cause = std::move(attestation.error());
  }
  return echec(Erreur::envoi_bloque("le juge des " + std::string(sujet) +
                                    " envoie des surfaces réelles hors du poste : l'attestation de conformité doit "
                                    "être installée avant — " +
                                    cause.affichage()));
}

}  // namespace pseudonymisation::arbitre

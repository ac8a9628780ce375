// Emplacement du prérequis de conformité, commun au processus.
//
// Un juge qui envoie des surfaces réelles hors du poste n'est admis que si
// l'hôte a installé ici un prérequis dont l'attestation réussit.
// L'emplacement, vide au départ, est rempli au plus une fois et ne se vide
// jamais ; une fois rempli, il se lit de tout fil sans verrou. L'application
// ne le remplit jamais : seuls les juges du poste local travaillent.
#pragma once

#include <memory>
#include <string>

#include "erreur.hpp"

namespace pseudonymisation::conformite {

// Ce que rend un prérequis satisfait ; la barrière ne le lit pas.
struct Attestation {
  std::string emetteur;
  std::string reference;
};

class PrerequisEnvoi {
 public:
  virtual ~PrerequisEnvoi() = default;
  virtual Resultat<Attestation> attester() const = 0;
};

// Installe le prérequis si l'emplacement est vide et rend vrai ; sinon le
// premier installé reste en place et l'appel rend faux.
bool installer_prerequis_envoi(std::unique_ptr<PrerequisEnvoi> prerequis);

// Le prérequis installé, ou nul.
const PrerequisEnvoi* prerequis_installe();

}  // namespace pseudonymisation::conformite

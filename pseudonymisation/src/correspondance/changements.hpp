// Changements manuels d'une table en relecture.
//
// `imposer_pseudonyme` enregistre le faux nom que l'utilisateur tape pour une
// entrée, après les mêmes refus qu'un nom tiré (forme réelle, nom qui sonne
// comme un mot réel de la table, reste trouvé par le scan résiduel, nom déjà
// attribué, nom de famille porté hors de la famille). `retirer_entree`
// retire le pseudonyme d'une entrée et en tire un autre (nouvelle graine
// d'entrée). `trancher_forme` rend une forme contestée à l'une des entrées
// qui la réclamaient.
//
// Chacune change la table en place et laisse l'écriture à l'appelant.
// `imposer_pseudonyme` ne change rien quand elle refuse ; `retirer_entree`
// change la table avant de tirer, et un tirage impossible laisse l'entrée
// sans pseudonyme (le contrôle le compte, la validation le refuse).
#pragma once

#include <memory>
#include <string_view>

#include "erreur.hpp"
#include "correspondance/tirage.hpp"
#include "modele/table.hpp"

namespace pseudonymisation::correspondance {

Resultat<void> imposer_pseudonyme(modele::TableCorrespondance& table, std::string_view code,
                                  std::string_view texte);

// `mots` : ceux des sources du lot, qu'aucun faux nom ne doit écrire.
Resultat<void> retirer_entree(modele::TableCorrespondance& table, std::string_view code,
                              std::shared_ptr<const MotsDuDossier> mots = nullptr);

// Efface d'abord la validation, avant tout contrôle : une table touchée par
// une décision, même refusée, doit être attestée de nouveau.
Resultat<void> trancher_forme(modele::TableCorrespondance& table, std::string_view forme, std::string_view code);

}  // namespace pseudonymisation::correspondance

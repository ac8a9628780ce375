// Les commandes de la page pour la mise à jour et le redémarrage :
// "plugin:updater|check" (null, ou { version, notes }),
// "plugin:updater|download_and_install" (null) et "plugin:process|restart"
// (qui finit le processus). Chaque appel travaille sur un fil à lui ; la
// réponse revient par la boucle principale.
#pragma once

#include "actualiseur.hpp"
#include "coque.hpp"
#include "processus.hpp"

namespace coque {

// Les réglages de cette construction : l'origine et la clé de la
// configuration, notre version et l'exécutable relevé au démarrage. Dans une
// construction d'essai seulement, COQUE_MAJ_ORIGINE, COQUE_MAJ_CLE,
// COQUE_MAJ_AC et COQUE_MAJ_EXECUTABLE les remplacent.
ReglagesMiseAJour reglages_mise_a_jour(const Lancement& lancement);

void brancher_mise_a_jour(Coque& coque, ReglagesMiseAJour reglages, Redemarrage redemarrage);

}  // namespace coque

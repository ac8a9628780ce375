// Le fournisseur de la clé de session : une clé de 32 octets tirée de la
// source d'aléa du système à la première demande, gardée en mémoire
// seulement, pour la vie du processus. Rien ne l'écrit, ne la journalise ni
// ne la montre : la table de session qu'elle chiffre n'est lisible que par
// le processus qui l'a écrite.
//
// Un seul dossier est servi, « dossier-local », au mot près. Les deux
// emplacements du processus (le mode d'installation et la clé) se posent
// une fois et se lisent de tout fil ; quand deux fils demandent la première
// clé à la fois, chacun peut tirer mais une seule clé est gardée, et les
// deux la rendent.
#pragma once

#include <string_view>

#include "pseudonymisation/src/correspondance/fournisseur_cle.hpp"

namespace application::coffre {

inline constexpr std::string_view kDossierLocal = "dossier-local";

class CoffreHote final : public pseudonymisation::correspondance::FournisseurDeCle {
 public:
  // Échecs (espèce Trousseau) : « dossier inconnu du coffre : « {} » — v1
  // n'ouvre que « dossier-local » », « coffre non installé », « tirage de
  // clé : {} ». Aucun ne change d'état.
  pseudonymisation::Resultat<pseudonymisation::correspondance::Cle> cle(std::string_view dossier) const override;
};

// Premier geste du démarrage : pose le mode puis installe un CoffreHote
// comme fournisseur du moteur, une fois par processus (les appels suivants
// ne font rien). Un refus du moteur est une faute de programmation : le
// processus s'arrête sur « première installation du coffre ».
void installer_interne();

namespace essais {
// Oublie la clé de session : la prochaine demande en tire une autre. Pour
// les essais seulement ; le fournisseur installé reste.
void oublier_cle();
}  // namespace essais

}  // namespace application::coffre

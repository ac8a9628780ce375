// Le démarrage du programme, dans cet ordre : le fournisseur de clé
// installé une fois ; le contexte de l'application fait sur un fil à lui
// (pile de 8 Mio) ; GTK prêt (sans écran : sortie 101, aucune fenêtre) ;
// la fenêtre « main » créée, puis l'installation : dossier de données,
// verrou du dossier (un second programme le dit dans un dialogue et sur la
// sortie d'erreur, sort en 101 et ne touche à rien ; après un redémarrage
// de mise à jour, il attend l'ancien jusqu'à 5 s), dépôt « depot » ouvert
// (un dépôt illisible, mis de côté, est signalé dans un dialogue au-dessus
// de la fenêtre, et le démarrage continue), session et drapeau d'arrêt,
// surface des commandes branchée ; enfin la page chargée et la boucle
// jusqu'à la fermeture (sortie 0). Tout échec écrit « Calvendre Viruzi n'a
// pas pu démarrer : {} » sur la sortie d'erreur et sort en 101.
#pragma once

#include <vector>

#include "surface.hpp"

struct _GResource;

namespace application::demarrage {

struct Lancement {
  _GResource* (*page)() = nullptr;
  // Les essais ajoutent des commandes à la table.
  std::vector<surface::Commande> commandes_en_plus;
};

[[noreturn]] void lancer(Lancement lancement);

}  // namespace application::demarrage

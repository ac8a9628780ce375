// Ce que la barre de menus et la page se disent. Vers la page : chaque
// entrée propre du menu a son événement, "zozuda-" suivi de son
// identifiant, sauf « parcours-nouveau-traitement », qui lève le même
// événement que « nouveau-traitement » (24 entrées, 23 noms). Vers le
// menu : `zozuda_menu_etat` reçoit quatorze booléens et pose, dans un ordre
// fixe, l'état de dix-sept entrées ; le rapport est absolu, jamais une
// différence. Le menu ne décide de rien : il reflète la page.
//
// Ce module ne voit pas GTK : la barre réelle est derrière `BarreMenu`,
// tenue par la coquille sur le fil de la boucle.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace application::menu {

// Le nom de l'événement d'une entrée, ou rien (entrées prédéfinies,
// sous-menus, tout identifiant hors de la table, au mot près).
std::optional<std::string_view> evenement_menu(std::string_view identifiant);

// La barre installée : rend active ou non la première entrée propre qui
// porte cet identifiant ; un identifiant introuvable ne change rien.
class BarreMenu {
 public:
  virtual ~BarreMenu() = default;
  virtual void activer(std::string_view identifiant, bool actif) = 0;
};

// Les quatorze clés du rapport, dans l'ordre des paramètres.
inline constexpr std::array<std::string_view, 14> kClesEtat{
    "liste",  "fauxNoms", "copies",    "ajouter", "restituer",      "fermer",    "chercher",
    "ecrireListe", "valider", "confirmer", "creer", "continuerHotes", "appliquer", "remettre",
};

// Les quatorze valeurs, dans l'ordre de `kClesEtat`.
using EtatMenu = std::array<bool, 14>;

// Sans barre, ne fait rien.
void zozuda_menu_etat(BarreMenu* barre, const EtatMenu& etat);

}  // namespace application::menu

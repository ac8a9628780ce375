// La table entière des trente commandes de la page telle que la coquille
// la sert : celles de la surface (surface.hpp, taches.hpp), `zozuda_menu_etat`
// sur le fil de la boucle, et, pour chaque nom qui n'a pas encore son
// gestionnaire, une commande d'attente qui lit ses arguments dans l'ordre et
// avec les sortes de la commande réelle puis refuse d'une phrase claire.
// Les noms se comparent octet par octet : une casse, un blanc ou une lettre
// de plus donnent « Command {} not found » au pont.
#pragma once

#include <array>
#include <functional>
#include <string_view>
#include <vector>

#include "menu.hpp"
#include "surface.hpp"

namespace application::repartition {

// Les trente noms, dans l'ordre alphabétique.
extern const std::array<std::string_view, 30> kNoms;

inline constexpr char kEnAttente[] = "cette commande n'est pas encore disponible dans cette version.";

// `zozuda_menu_etat` : quatorze booléens lus dans l'ordre, puis l'état posé
// sur la barre que rend `barre` (aucune : rien), sur le fil de l'appelant.
surface::Commande commande_menu_etat(std::function<menu::BarreMenu*()> barre);

// Les commandes d'attente des noms que `table` n'a pas.
std::vector<surface::Commande> commandes_en_attente(const std::vector<surface::Commande>& table);

// La table de la surface, `zozuda_menu_etat`, puis les commandes d'attente.
std::vector<surface::Commande> table_complete(std::function<menu::BarreMenu*()> barre);

}  // namespace application::repartition

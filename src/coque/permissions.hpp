// Ce que la page peut demander à la coquille. Une page hors de notre origine
// n'obtient rien, quel que soit le nom. De la nôtre, un nom `zozuda_` va au
// répartiteur de l'application, un nom « plugin: » passe par la liste des
// neuf commandes de la coquille dont la page se sert ; tout le reste est
// refusé ou inconnu.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace coque::permissions {

inline constexpr std::array<std::string_view, 9> kCommandesPermises{
    "plugin:event|listen",     "plugin:event|unlisten",  "plugin:dialog|open",
    "plugin:dialog|message",   "plugin:updater|check",   "plugin:updater|download_and_install",
    "plugin:process|restart",  "plugin:window|close",    "plugin:window|destroy",
};

enum class Voie {
  Refusee,      // "Command {} not allowed by ACL"
  Application,  // au répartiteur
  Coquille,     // à une commande de la coquille
  Inconnue,     // "Command {} not found"
};

Voie voie(std::string_view nom, bool depuis_notre_origine);

std::string texte_refus(std::string_view nom);
std::string texte_inconnue(std::string_view nom);

}  // namespace coque::permissions

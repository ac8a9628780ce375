/*
 * Picks where a page's command goes, from the page's origin first and the name's prefix next, and
 * words the two refusals.
 */
#include "permissions.hpp"

#include <algorithm>

namespace coque::permissions {

Voie voie(std::string_view nom, bool depuis_notre_origine) {
  if (!depuis_notre_origine) return Voie::Refusee;
  if (nom.starts_with("plugin:")) {
    // The whole name must match: "plugin:event|emit" is refused even though "plugin:event|listen"
    // is listed.
    const bool permise = std::ranges::find(kCommandesPermises, nom) != kCommandesPermises.end();
    return permise ? Voie::Coquille : Voie::Refusee;
  }
  if (nom.starts_with("zozuda_")) return Voie::Application;
  return Voie::Inconnue;
}

std::string texte_refus(std::string_view nom) { return "Command " + std::string(nom) + " not allowed by ACL"; }

std::string texte_inconnue(std::string_view nom) { return "Command " + std::string(nom) + " not found"; }

}  // namespace coque::permissions

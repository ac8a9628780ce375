// Lecteur PowerPoint (PPTX) : le texte des membres « ppt/slides/slideN.xml »,
// dans l'ordre numérique des diapositives, chacune suivie d'une ligne vide.
//
// Toutes les diapositives ensemble restent sous le plafond de
// décompression : celle qui le franchirait est refusée comme une bombe.
// Notes de l'orateur, masques et graphiques ne sont pas lus.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

Resultat<std::string> texte_depuis_pptx(std::string_view octets);

// Numéro de diapositive d'un nom de membre, ou absent s'il n'en est pas une.
std::optional<std::uint32_t> numero_diapositive(std::string_view nom);

}  // namespace pseudonymisation::ingestion

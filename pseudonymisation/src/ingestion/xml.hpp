// Lecteur des documents XML génériques : les données textuelles sont
// gardées, chaque balise devient une espace pour que deux éléments voisins
// ne collent jamais leurs mots. Seules les cinq entités prédéfinies sont
// connues ; aucune entité déclarée n'est développée.
#pragma once

#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

Resultat<std::string> texte_depuis_xml(std::string_view octets);

}  // namespace pseudonymisation::ingestion

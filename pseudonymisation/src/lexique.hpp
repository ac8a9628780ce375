// Le lexique des formes du français : les mots fléchis ordinaires (noms
// communs, adjectifs, verbes conjugués, mots-outils) d'un dictionnaire
// orthographique, en forme de clé (normaliser_agressif), un seul mot par
// forme. Les entrées du dictionnaire écrites avec une capitale (noms
// propres, prénoms, patronymes, sigles) n'y sont pas.
//
// Il est embarqué dans l'exécutable (lexique-fr-formes.txt.gz, fait par
// scripts/lexique/faire-lexique.sh) : les résultats ne dépendent jamais de
// ce qui est installé sur le poste. Décompressé une fois, au premier
// usage, pour tout le processus, puis seulement lu : tout fil.
#pragma once

#include <cstddef>
#include <string_view>

namespace pseudonymisation::lexique {

// Vrai quand `cle`, un mot en forme de clé, est une forme du lexique.
bool contient(std::string_view cle);

// Nombre de formes du lexique.
std::size_t nombre_de_formes();

}  // namespace pseudonymisation::lexique

// Notice des données embarquées dans l'exécutable, que la page affiche.
//
// Le texte est fixe : identique à chaque appel, il commence par un saut de
// ligne et finit par un filet de 76 « ─ » suivi d'un saut de ligne. Il ne
// décrit que ce que le programme embarque réellement : ses propres données,
// écrites pour lui ; aucune donnée d'un autre auteur n'y figure.
#pragma once

#include <string>

namespace pseudonymisation::licences {

std::string texte();

}  // namespace pseudonymisation::licences

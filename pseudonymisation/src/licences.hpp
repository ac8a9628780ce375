// Notice des données d'autres auteurs embarquées dans l'exécutable, que la
// page affiche : le lexique des formes du français (lexique.hpp), sous
// MPL-2.0, avec la notice livrée avec le dictionnaire d'où il vient.
//
// Le texte est fixe : identique à chaque appel, il commence par un saut de
// ligne et finit par un filet de 76 « ─ » suivi d'un saut de ligne ; chaque
// ligne de la notice d'origine y est précédée de deux espaces.
#pragma once

#include <string>

namespace pseudonymisation::licences {

std::string texte();

}  // namespace pseudonymisation::licences

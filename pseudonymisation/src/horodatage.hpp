// L'horloge UTC du moteur et sa forme RFC 3339.
//
// Une date écrite par le moteur est « AAAA-MM-JJTHH:MM:SS », puis, quand la
// partie sous la seconde n'est pas nulle, un point et 3, 6 ou 9 chiffres (la
// plus courte des trois qui rend la valeur exacte), puis « +00:00 », jamais
// « Z » : les autres dates du dépôt ont cette forme.
//
// `Horloge` est une source d'instants que les opérations datées reçoivent,
// pour que les essais puissent figer le temps ; `horloge_systeme` lit
// l'horloge du système. Fonctions pures, appelables de tout fil.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace pseudonymisation::horodatage {

using Instant = std::chrono::system_clock::time_point;
using Horloge = std::function<Instant()>;

Instant maintenant();
Horloge horloge_systeme();

std::string rfc3339_utc(Instant instant);

}  // namespace pseudonymisation::horodatage

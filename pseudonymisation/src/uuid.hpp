// Identifiants UUID de version 7 (RFC 9562), sous leur forme canonique de 36
// caractères en minuscules avec traits d'union.
//
// Les 48 premiers bits sont les millisecondes depuis l'époque Unix de
// l'instant donné (ramenées à 0 avant l'époque, réduites à 48 bits après),
// puis la version 7, 12 bits aléatoires, la variante 10 et 62 bits
// aléatoires tirés de la source du système (libsodium). Deux identifiants
// d'une même milliseconde ne sont pas ordonnés entre eux. Appelable de tout
// fil.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "horodatage.hpp"

namespace pseudonymisation::uuid {

std::string uuid_v7(horodatage::Instant instant);

// Mise en forme seule, à partir de 10 octets aléatoires déjà tirés : les
// bits de version et de variante y sont écrasés.
std::string uuid_v7_depuis(std::uint64_t millisecondes, const std::array<unsigned char, 10>& aleas);

}  // namespace pseudonymisation::uuid

// Empreintes SHA-256 et table des positions de caractères en octets.
//
// Une empreinte s'écrit en 64 chiffres hexadécimaux minuscules, octet par
// octet dans l'ordre du condensé ; elle est stockée et comparée comme texte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pseudonymisation::ingestion {

std::string empreinte_sha256(std::string_view octets);

// Entrée k : l'octet où commence le caractère k. Aucune entrée pour la fin
// du texte : au-delà du dernier caractère, prendre la longueur en octets.
std::vector<std::size_t> index_octets(std::string_view texte);

}  // namespace pseudonymisation::ingestion

// Repli caractère par caractère, partagé par scan::replier et par le
// balayage du texte : une seule règle, donc les mêmes octets des deux côtés.
#pragma once

#include <cstddef>
#include <string_view>

namespace pseudonymisation::scan::detail {

// Octets du repli d'un caractère, valables jusqu'au prochain appel du même
// fil.
std::string_view repli_du_caractere(char32_t c);

}  // namespace pseudonymisation::scan::detail

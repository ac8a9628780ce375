// Livrable RTF : en-tête fixe (Helvetica 12 pt, langue française), puis
// chaque caractère échappé ; tout caractère à partir de U+0080 s'écrit en
// unités UTF-16 "\u{}?" signées. Ne peut pas échouer.
#pragma once

#include <string>
#include <string_view>

namespace pseudonymisation::enveloppe {

std::string enveloppe_rtf(std::string_view texte);

}  // namespace pseudonymisation::enveloppe

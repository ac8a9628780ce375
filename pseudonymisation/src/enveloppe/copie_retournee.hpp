// Relecture d'une copie revenue de l'extérieur : son texte, prêt pour le
// rétablissement des noms réels.
//
// Le texte est celui de l'extraction (normalisé) ; quand l'extraction
// échoue sur ce qui n'est qu'un fichier texte (ni signature PDF, ZIP ou
// RTF, UTF-8 valide), les octets bruts tels quels. Les marques de couleur
// U+E000 et U+E001 sont retirées partout, et les spans rouges
// `<span style="color:#b91c1c">…</span>` déballés, à l'octet près. Seule
// erreur : celle de l'extraction, inchangée.
#pragma once

#include <string>
#include <string_view>

#include "erreur.hpp"
#include "modele/document.hpp"

namespace pseudonymisation::enveloppe {

inline constexpr std::string_view kSpanRougeOuvrant = R"(<span style="color:#b91c1c">)";
inline constexpr std::string_view kSpanFermant = "</span>";

Resultat<std::string> texte_d_une_copie(std::string_view octets, modele::FormatSource format);

// Retire U+E000 et U+E001, puis déballe les spans rouges.
std::string retirer_coloration(std::string_view texte);
// La même chose dans le texte même, sans un second exemplaire.
void retirer_coloration_en_place(std::string& texte);

}  // namespace pseudonymisation::enveloppe

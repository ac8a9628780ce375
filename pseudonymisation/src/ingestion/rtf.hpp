// Lecteur RTF : le texte courant d'un document, sans les destinations qui ne
// sont pas du texte (tables de polices, images, métadonnées, groupes \*).
//
// Les octets bruts se lisent en Windows-1252 ; \uN donne un caractère et
// fait sauter ses caractères de repli. La pile des groupes est bornée pour
// qu'un fichier piégé ne puisse épuiser la mémoire ; des accolades
// déséquilibrées ou des mots de contrôle inconnus ne font pas échouer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

inline constexpr std::size_t GROUPES_RTF_MAX = 4096;

// Ce que le document tient hors du texte courant, sous \* : notes
// (\footnote), commentaires (\annotation) et textes de cadres (\shptxt),
// que la copie ne reprend pas.
struct HorsTexteRtf {
  std::size_t notes = 0;
  std::size_t commentaires = 0;
  std::size_t cadres = 0;
  bool operator==(const HorsTexteRtf&) const = default;
};

// Fins de paragraphe, de section, de page, de cellule et de rangée donnent
// une ligne vide ; \line un saut de ligne ; \tab une tabulation.
Resultat<std::string> texte_depuis_rtf(std::string_view octets, HorsTexteRtf* hors_texte = nullptr);

// Position après `n` caractères de repli lus depuis `p`.
std::size_t sauter_replis_rtf(std::string_view octets, std::size_t p, std::size_t n);

}  // namespace pseudonymisation::ingestion

// Les trois paquets Office Open XML d'un livrable : listes de membres,
// dans l'ordre de l'archive, que `zip_fichiers` assemble.
//
// DOCX : un paragraphe par ligne, les passages entre U+E000 et U+E001 en
// runs rouges. XLSX : une feuille, la ligne d'en-tête "texte" puis une
// rangée par ligne. PPTX : 20 lignes par diapositive. Tout texte passe par
// `xml_escape`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "enveloppe/zip.hpp"

namespace pseudonymisation::enveloppe {

inline constexpr std::size_t kLignesParDiapositive = 20;

// Les runs `w:r` d'une ligne, colorés là où la ligne porte des marques.
std::string runs_depuis_ligne(std::string_view ligne);
// Un paragraphe dont le passage de kGrasOuvrant à kGrasFermant (s'il y en a
// un) est un run gras ; le reste, des runs simples.
std::string runs_avec_gras(std::string_view ligne);

// `avec_gras` : le premier paragraphe par `runs_avec_gras`.
std::vector<MembrePaquet> enveloppe_docx(std::string_view texte, bool avec_gras = false);
std::vector<MembrePaquet> enveloppe_xlsx(std::string_view texte);
std::vector<MembrePaquet> enveloppe_pptx(std::string_view texte);

// Le XML d'une diapositive, un paragraphe par ligne.
std::string diapositive_pptx(const std::vector<std::string_view>& lignes);

}  // namespace pseudonymisation::enveloppe

// Livrable PDF 1.4 : texte composé en NFC, lignes repliées à 90 caractères
// sur les espaces, 48 lignes par page, Helvetica 11 pt en WinAnsiEncoding.
// Ce que cet encodage ne porte pas devient "?". Les flux de contenu sont en
// ASCII pur et la table des renvois donne le décalage exact de chaque
// objet. Ne peut pas échouer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace pseudonymisation::enveloppe {

inline constexpr std::size_t kLargeurLignePdf = 90;
inline constexpr std::size_t kLignesParPagePdf = 48;

std::string enveloppe_pdf(std::string_view texte);

// Les lignes de sortie d'un texte déjà composé, repliées à 90 caractères.
std::vector<std::string> lignes_pdf(std::string_view texte);

}  // namespace pseudonymisation::enveloppe

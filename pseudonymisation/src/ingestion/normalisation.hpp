// Forme canonique du texte extrait et découpage en segments.
//
// Le texte normalisé est en NFC, sépare les lignes par un LF et les
// paragraphes par exactement deux, ne finit jamais par un saut de ligne et
// n'a aucune ligne terminée par un blanc. Les segments sont des portées de
// ce texte comptées en caractères, fin exclue : ils ne se chevauchent pas,
// ne commencent ni ne finissent par un blanc et ne franchissent jamais une
// ligne vide. Une ligne trop longue est coupée en fenêtres, de préférence
// après un blanc.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pseudonymisation::ingestion {

std::string normaliser(std::string_view texte);

// Caractères de `debut` (inclus) à `fin` (exclu), bornés à la fin du texte.
std::string tranche_caracteres(std::string_view texte, std::size_t debut, std::size_t fin);

}  // namespace pseudonymisation::ingestion

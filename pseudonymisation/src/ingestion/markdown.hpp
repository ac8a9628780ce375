// Lecteur Markdown : retire les marques de bloc (citations, titres, listes,
// séparateurs, clôtures de code) et la syntaxe des liens et des images pour
// ne garder que la prose. Les lignes d'un bloc de code clôturé passent
// telles quelles ; emphase, code en ligne, tableaux et HTML brut restent.
#pragma once

#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

Resultat<std::string> texte_depuis_markdown(std::string_view octets);

}  // namespace pseudonymisation::ingestion

// Texte des parties XML d'Office Open XML (Word et PowerPoint).
//
// Seuls les éléments « t » d'un espace de noms accepté donnent du texte ;
// une fin de paragraphe « p » ajoute une ligne vide, « tab » une espace,
// « br » un saut de ligne, qu'ils soient vides ou non. La branche Fallback d'une alternative de
// compatibilité est sautée, si bien qu'un texte stocké deux fois n'est lu
// qu'une fois. Dans un « t », seules les cinq entités prédéfinies et les
// caractères non de contrôle passent ; ailleurs les références sont ignorées.
#pragma once

#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

using TestEspaceNoms = bool (*)(std::string_view espace_noms);

bool est_ns_word(std::string_view espace_noms);
bool est_ns_drawingml(std::string_view espace_noms);

// `genre` ("docx" ou "pptx") nomme la source dans les messages.
Resultat<std::string> texte_depuis_ooxml(std::string_view xml, TestEspaceNoms test, std::string_view genre);

}  // namespace pseudonymisation::ingestion

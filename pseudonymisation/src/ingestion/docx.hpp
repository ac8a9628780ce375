// Lecteur Word (DOCX) : le texte de la seule partie « word/document.xml ».
//
// En-têtes, pieds de page, notes, commentaires et graphiques vivent dans
// d'autres parties et ne sont pas lus.
#pragma once

#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

Resultat<std::string> texte_depuis_docx(std::string_view octets);

}  // namespace pseudonymisation::ingestion

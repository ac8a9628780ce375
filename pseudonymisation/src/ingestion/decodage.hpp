// Décodage des sources textuelles (texte brut, CSV, XML, HTML, Markdown).
//
// L'ordre des règles est fixe : marque d'ordre UTF-8, marques UTF-16 grand
// puis petit boutiste, UTF-8 valide, UTF-8 où traînent quelques octets
// invalides (eux seuls lus en Windows-1252), sinon Windows-1252. Aucun repli après
// une marque. Un texte décodé ne contient jamais U+0000.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

enum class OrdreOctets { GrandBoutiste, PetitBoutiste };

Resultat<std::string> decoder_texte(std::string_view octets);

// Les deux décodages sous-jacents, exposés pour les lecteurs et les tests.
Resultat<std::string> depuis_utf16(std::string_view octets, OrdreOctets ordre);
Resultat<std::string> depuis_windows_1252(std::string_view octets);
// Absent quand les séquences UTF-8 bien formées ne sont pas plus nombreuses
// que les octets invalides ; sinon le texte UTF-8, chaque octet invalide lu
// en Windows-1252.
std::optional<Resultat<std::string>> utf8_aux_octets_isoles(std::string_view octets);

// Caractère Windows-1252 d'un octet ; absent pour les cinq octets que la
// page de code n'attribue pas (81, 8D, 8F, 90, 9D).
std::optional<char32_t> caractere_windows_1252(unsigned char octet);

// Position du premier octet d'une séquence UTF-8 mal formée, ou absent.
std::optional<std::size_t> premier_utf8_invalide(std::string_view octets);

// Description d'une séquence UTF-8 invalide, pour les messages.
std::string decrire_utf8_invalide(std::string_view octets, std::size_t position);

}  // namespace pseudonymisation::ingestion

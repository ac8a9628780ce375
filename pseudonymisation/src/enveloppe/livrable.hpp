// Livrables : d'un texte fini aux octets d'un document minimal du format
// demandé (DOCX, XLSX, PPTX, HTML, XML, RTF, PDF, ou le texte UTF-8 tel
// quel pour txt, csv et md).
//
// Seul le DOCX colore : chaque occurrence d'un substitut de deux caractères
// au moins devient un run rouge (B91C1C). Les autres formats portent le
// texte sans couleur, quels que soient les substituts. Le résultat ne
// dépend que des trois entrées (horodatage ZIP fixe) : les mêmes entrées
// donnent les mêmes octets. Écrire sur le disque est l'affaire de
// l'appelant. Fonctions pures, appelables depuis plusieurs fils.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "erreur.hpp"
#include "modele/document.hpp"

namespace pseudonymisation::enveloppe {

// Bornes d'un passage coloré, écrites dans le texte même (UTF-8 EE 80 80
// et EE 80 81).
inline constexpr std::string_view kMarqueOuvrante = "\xEE\x80\x80";  // U+E000
inline constexpr std::string_view kMarqueFermante = "\xEE\x80\x81";  // U+E001

// Bornes d'un passage en gras (U+E002 et U+E003), que seul un document en
// clair porte (`octets_du_document_en_clair`).
inline constexpr std::string_view kGrasOuvrant = "\xEE\x80\x82";  // U+E002
inline constexpr std::string_view kGrasFermant = "\xEE\x80\x83";  // U+E003

// Seuls les trois paquets (DOCX, XLSX, PPTX) peuvent échouer.
Resultat<std::string> octets_du_livrable_colore(std::string_view texte, modele::FormatSource format,
                                                const std::vector<std::string>& substituts);

// Un document en clair, sans substitut à colorer : le passage de sa première
// ligne (le bandeau) borné de kGrasOuvrant … kGrasFermant en gras dans la
// forme du format (run gras du Word, <strong> du HTML) ; les autres formats
// n'en gardent que le texte.
Resultat<std::string> octets_du_document_en_clair(std::string_view texte, modele::FormatSource format);

// Entoure de U+E000 … U+E001 chaque occurrence d'un substitut : le plus
// long l'emporte à une même position, la position la plus à gauche
// l'emporte toujours, comparaison octet pour octet, sans limite de mot.
std::string marquer_substituts(std::string_view texte, const std::vector<std::string>& substituts);

// Le texte sûr pour les données et attributs XML : & < > " échappés ;
// tabulation, LF et CR gardés ; les autres caractères que XML 1.0 interdit
// (contrôles C0, U+FFFE, U+FFFF) et U+007F retirés. Un octet mal formé
// devient U+FFFD.
std::string xml_escape(std::string_view texte);

// Les lignes d'un texte, coupé sur chaque LF et rien d'autre : le texte
// vide a une ligne vide, un LF final ajoute une ligne vide.
std::vector<std::string_view> lignes_du_texte(std::string_view texte);

}  // namespace pseudonymisation::enveloppe

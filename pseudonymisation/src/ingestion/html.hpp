// Lecteur HTML : le texte qu'un lecteur de la page voit, chaque bloc sur ses
// propres lignes, sans l'en-tête, les scripts, les styles ni les dessins.
//
// L'arbre est celui de l'algorithme d'analyse HTML5 (gumbo) ; il est
// parcouru sans récursion et refusé au-delà d'une profondeur fixe, estimée
// avant l'analyse pour tout élément que gumbo construit. Le temps reste
// linéaire (attributs en surnombre écartés, calcul de l'analyseur borné
// selon la taille), la mémoire de l'arbre bornée et le texte sous le
// plafond des sources. Le jeu de caractères déclaré dans
// la page n'est pas consulté.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

inline constexpr std::size_t PROFONDEUR_HTML_MAX = 65536;
// Au-delà, une balise ne garde que les attributs dont l'arbre dépend.
inline constexpr std::size_t ATTRIBUTS_HTML_GARDES = 64;
// Mémoire que l'arbre de gumbo peut prendre, en-têtes d'allocation compris
// (environ 250 octets par élément).
inline constexpr std::size_t ARBRE_HTML_OCTETS_MAX = std::size_t{1} << 30;
// gumbo tourne dans un processus enfant, borné en temps de processeur selon
// la taille de la page (`calcul_html_permis`) : si l'estimation de la
// profondeur manquait une soupe de balises, la page serait encore lue ou
// refusée en un temps linéaire. Le temps écoulé permis, plus large,
// n'attrape qu'un enfant bloqué ou une machine saturée.
inline constexpr std::chrono::seconds CALCUL_HTML_BASE{10};
inline constexpr std::chrono::seconds CALCUL_HTML_PAR_MIO{3};
inline constexpr std::chrono::seconds CALCUL_HTML_MAX{300};
std::chrono::seconds calcul_html_permis(std::size_t octets);
// Temps écoulé permis : ce délai plus quatre fois le calcul permis (sur une
// machine très chargée, l'enfant n'a parfois qu'un sixième d'un cœur).
inline constexpr std::chrono::seconds DELAI_ANALYSE_HTML{120};

// Somme, sur les balises, de la profondeur de la pile que gumbo parcourt :
// au-delà, l'analyse prendrait trop de temps.
inline constexpr std::uint64_t TRAVAIL_HTML_MAX = std::uint64_t{1} << 33;

// Ce que la passe préalable remet à gumbo : la source (attributs en
// surnombre écartés, saut de ligne entre en-tête et corps) et, estimées
// par excès, la profondeur de l'arbre (document, html et body compris) et la
// somme des profondeurs de pile aux balises.
struct PageHtmlPreparee {
  std::string source;
  std::size_t profondeur = 2;
  std::uint64_t travail = 0;
};
PageHtmlPreparee preparer_page_html(std::string_view source);

Resultat<std::string> texte_depuis_html(std::string_view octets);
// Idem sous un budget donné pour l'arbre (les essais le prennent petit).
Resultat<std::string> texte_depuis_html(std::string_view octets, std::size_t budget_arbre);

}  // namespace pseudonymisation::ingestion

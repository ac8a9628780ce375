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
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "modele/document.hpp"

namespace pseudonymisation::ingestion {

struct LimitesDecoupage {
  std::size_t paragraphe_max = 3000;  // un bloc ou une ligne jusqu'à cette taille fait un segment
  std::size_t fenetre = 1500;         // taille des fenêtres coupées dans une ligne plus longue
  // Texte sans aucune ligne blanche : une ligne qui finit une phrase, suivie
  // d'une ligne qui commence par une majuscule, finit aussi un paragraphe.
  bool paragraphes_aux_phrases = false;
};

std::string normaliser(std::string_view texte);

// Segments proposés d'un texte normalisé : blocs séparés par LF LF (ou, selon
// `paragraphes_aux_phrases`, par une fin de phrase en fin de ligne), chacun
// découpé par `decouper_bloc`, ordre compté depuis 0 sur tout le document.
// Sensibilité `basse`, origine `defaut`, sans libellé.
std::vector<modele::SegmentPropose> decouper_en_segments(std::string_view texte,
                                                         const LimitesDecoupage& limites = {});

// Découpe un bloc commençant au caractère `decalage` du texte ; `ordre` est
// lu puis avancé, les segments ajoutés à `segments`.
void decouper_bloc(std::string_view bloc, std::uint64_t decalage, std::uint64_t& ordre,
                   std::vector<modele::SegmentPropose>& segments, const LimitesDecoupage& limites);

// Un segment `paragraphe` pour le bloc entier, blancs des bords exclus ;
// rien pour un bloc vide ou blanc.
void emettre_paragraphe(std::string_view bloc, std::uint64_t decalage, std::uint64_t& ordre,
                        std::vector<modele::SegmentPropose>& segments);

// La ligne finit-elle une phrase (« . », « ! », « ? », « … », suivis au plus
// de fermants), hors point d'abréviation ou d'initiale (« M. », « J.-B. ») ?
bool ligne_finit_une_phrase(std::string_view ligne);
// Son premier caractère visible, hors guillemet ouvrant, est-il une majuscule ?
bool ligne_commence_par_une_majuscule(std::string_view ligne);

// Caractères de `debut` (inclus) à `fin` (exclu), bornés à la fin du texte.
std::string tranche_caracteres(std::string_view texte, std::size_t debut, std::size_t fin);

}  // namespace pseudonymisation::ingestion

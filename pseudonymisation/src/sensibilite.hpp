// Règles de sensibilité : un segment passe en `haute` quand il parle de
// santé, de rémunération, de tarification ou de confidentialité (lexiques
// français fixes), ou quand il se trouve dans un passage « en off » qu'une
// phrase ouvre et qu'une autre ferme, parfois plusieurs segments plus loin.
//
// Les termes et le texte sont comparés sous la clé normaliser_agressif,
// bordée d'une espace de chaque côté : un terme ne se trouve que comme suite
// de mots entiers, casse et accents ignorés. Une sensibilité posée par une
// validation n'est jamais touchée.
//
// Les lexiques sont construits une fois par processus, au premier appel de
// `lexiques` (statique locale, sûre entre fils), puis seulement lus.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "modele/document.hpp"

namespace pseudonymisation::sensibilite {

inline constexpr std::string_view kLibelleHorsCadre = "débrief hors-cadre";

struct Theme {
  std::string libelle;
  std::vector<std::string> termes;  // normalisés et bordés
};

struct LexiquesNormalises {
  std::vector<Theme> themes;
  std::vector<std::string> ouvrants;
  std::vector<std::string> fermants;
};

// " " + normaliser_agressif(terme) + " ".
std::string normaliser_lexique(std::string_view terme);

const LexiquesNormalises& lexiques();

// Position en octets de la dernière occurrence de l'un des termes.
std::optional<std::size_t> derniere_occurrence(std::string_view texte, std::span<const std::string> termes);

// Les bornes d'un segment, en caractères, fin exclue.
struct Bornes {
  std::uint64_t debut = 0;
  std::uint64_t fin = 0;
};

// Pour chaque segment d'un document, donnés dans l'ordre du document, les
// libellés qui le rendent sensible : ses thèmes dans l'ordre des lexiques,
// puis kLibelleHorsCadre s'il est dans un passage « en off » ; aucun pour un
// segment que les règles ne marquent pas. Sert à dire à l'utilisateur
// pourquoi un passage reste hors d'une copie.
std::vector<std::vector<std::string_view>> libelles_des_segments(std::string_view texte,
                                                                 std::span<const Bornes> segments);

// Marque les segments d'un document, donnés dans l'ordre du document ;
// l'état « en off » part fermé à chaque appel.
void appliquer_regles(std::string_view texte, std::span<modele::SegmentPropose> segments);

}  // namespace pseudonymisation::sensibilite

// Plafond de taille des sources et lecture plafonnée d'un flux décompressé.
//
// Le plafond borne, chacun pour soi, la taille d'un fichier source, la
// longueur des octets confiés à l'extraction et ce que décompresse chaque
// membre d'archive. Une valeur égale au plafond passe ; un octet de plus est
// refusé. Un flux n'est jamais lu au-delà du plafond + 1 octet.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "erreur.hpp"

namespace pseudonymisation::ingestion {

inline constexpr std::size_t PLAFOND_OCTETS = 134217728;

// "source trop volumineuse : …" pour une taille au-delà du plafond.
Erreur source_trop_volumineuse(std::size_t taille);

// Lit au plus `taille` octets dans `tampon` ; 0 en fin de flux ; la
// description de l'échec sinon.
using LecteurFlux = std::function<std::expected<std::size_t, std::string>(char* tampon, std::size_t taille)>;

// Texte UTF-8 d'un membre d'archive. `budget` (au plus le plafond) est ce
// qu'il reste permis de décompresser à l'appelant ; le message de refus cite
// toujours le plafond. La taille est vérifiée avant l'UTF-8 : un caractère
// coupé par la limite ne masque jamais un dépassement.
Resultat<std::string> lire_sous_plafond(const LecteurFlux& flux, std::string_view nom,
                                        std::size_t budget = PLAFOND_OCTETS, std::size_t reserve = 0);

}  // namespace pseudonymisation::ingestion

// Outils partagés des tests d'ingestion : archives ZIP faites en mémoire et
// lecture des gabarits.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "soutien/archive_zip.hpp"
#include "soutien/gabarits.hpp"

namespace essais {

inline std::string gabarit(const std::string& nom) {
  return lire_fichier(std::string(PSEUDO_FIXTURES) + "/ingestion/" + nom);
}

}  // namespace essais

// Outils partagés des tests d'ingestion : archives ZIP faites en mémoire et
// lecture des gabarits.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "enveloppe/zip.hpp"
#include "soutien/gabarits.hpp"

namespace essais {

// Archive ZIP des membres donnés, dans cet ordre (l'écrivain des livrables).
inline std::string archive_zip(const std::vector<std::pair<std::string, std::string>>& membres) {
  std::vector<pseudonymisation::enveloppe::MembrePaquet> paquet;
  paquet.reserve(membres.size());
  for (const auto& [nom, contenu] : membres) paquet.push_back({nom, contenu});
  auto octets = pseudonymisation::enveloppe::zip_fichiers(paquet);
  if (!octets) throw std::runtime_error(octets.error().affichage());
  return std::move(*octets);
}

inline std::string gabarit(const std::string& nom) {
  return lire_fichier(std::string(PSEUDO_FIXTURES) + "/ingestion/" + nom);
}

}  // namespace essais

// Archive ZIP honnête pour les essais et les bancs : l'écrivain des
// livrables (Deflate, ZIP64 au besoin), membres dans l'ordre donné.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "enveloppe/zip.hpp"

namespace essais {

inline std::string archive_zip(const std::vector<std::pair<std::string, std::string>>& membres) {
  std::vector<pseudonymisation::enveloppe::MembrePaquet> paquet;
  paquet.reserve(membres.size());
  for (const auto& [nom, contenu] : membres) paquet.push_back({nom, contenu});
  auto octets = pseudonymisation::enveloppe::zip_fichiers(paquet);
  if (!octets) throw std::runtime_error(octets.error().affichage());
  return std::move(*octets);
}

}  // namespace essais

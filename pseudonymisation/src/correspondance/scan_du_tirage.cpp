#include "correspondance/scan_du_tirage.hpp"

namespace pseudonymisation::correspondance {

IndexScan IndexScan::depuis_table(const modele::TableCorrespondance&) { return {}; }

std::optional<ConstatDeNom> premier_constat(const IndexScan&, std::string_view) { return std::nullopt; }

}  // namespace pseudonymisation::correspondance

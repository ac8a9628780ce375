// Le seul point où le tirage et les changements manuels interrogent le scan
// résiduel : un nom montré est refusé dès que le scan y trouve quelque chose
// (reste d'une forme réelle, identifiant direct), sans décisions d'hôtes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "scan/index.hpp"

namespace pseudonymisation::correspondance {

using IndexScan = scan::IndexScan;

// Ce que le scan a trouvé dans un nom : les codes des entrées dont une forme
// réelle y reste, ou l'espèce d'identifiant direct.
struct ConstatDeNom {
  std::vector<std::string> codes;
  std::optional<std::string> identifiant;  // « téléphone », « IBAN »…
};

// Premier constat du scan sur `texte`.
std::optional<ConstatDeNom> premier_constat(const IndexScan& index, std::string_view texte);

inline bool scan_signale(const IndexScan& index, std::string_view texte) {
  return !index.scanner_avec_hotes(texte).empty();
}

}  // namespace pseudonymisation::correspondance

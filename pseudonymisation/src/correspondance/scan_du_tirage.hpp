// Le seul point où le tirage et les changements manuels interrogent le scan
// résiduel : un nom montré est refusé dès que le scan y trouve quelque chose.
//
// PROVISOIRE : tant que le module du scan résiduel n'est pas livré, l'index
// ne contient rien et `scan_signale` ne signale rien. Brancher ici
// `scan::IndexScan` et `scanner_avec_hotes`, sans rien changer ailleurs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "modele/table.hpp"

namespace pseudonymisation::correspondance {

class IndexScan {
 public:
  static IndexScan depuis_table(const modele::TableCorrespondance& table);
};

// Ce que le scan a trouvé dans un nom : les codes des entrées dont une forme
// réelle y reste, ou l'espèce d'identifiant direct.
struct ConstatDeNom {
  std::vector<std::string> codes;
  std::optional<std::string> identifiant;  // « téléphone », « IBAN »…
};

// Premier constat du scan sur `texte`, sans décisions d'hôtes.
std::optional<ConstatDeNom> premier_constat(const IndexScan& index, std::string_view texte);

inline bool scan_signale(const IndexScan& index, std::string_view texte) {
  return premier_constat(index, texte).has_value();
}

}  // namespace pseudonymisation::correspondance

/*
 * Reduces the scan's first finding on a text to either the codes of the entries involved or the
 * kind of direct identifier. Entry codes take precedence in a mixed finding, unless the finding
 * itself is of a pattern type.
 */
#include "correspondance/scan_du_tirage.hpp"

#include <algorithm>
#include <array>

namespace pseudonymisation::correspondance {

namespace {

// Dans l'ordre des pseudo-codes des identifiants directs.
constexpr std::array<std::string_view, 7> kEspecesMotif = {"téléphone", "e-mail", "site", "IBAN",
                                                            "SIRET",     "SIREN",  "NIR"};

std::optional<std::size_t> rang_motif(std::string_view code) {
  const auto it = std::ranges::find(scan::PSEUDO_CODES_MOTIF, code);
  if (it == scan::PSEUDO_CODES_MOTIF.end()) return std::nullopt;
  return static_cast<std::size_t>(it - scan::PSEUDO_CODES_MOTIF.begin());
}

}  // namespace

std::optional<ConstatDeNom> premier_constat(const IndexScan& index, std::string_view texte) {
  const auto constats = index.scanner_avec_hotes(texte);
  if (constats.empty()) return std::nullopt;
  const scan::ConstatScan& c = constats.front();
  ConstatDeNom nom;
  std::optional<std::size_t> motif;
  for (const auto& code : c.codes) {
    // Pattern pseudo-codes are kept apart from entry codes; only the first one met sets the kind.
    if (const auto rang = rang_motif(code)) {
      if (!motif) motif = rang;
    } else {
      nom.codes.push_back(code);
    }
  }
  if (scan::est_motif(c.type_constat)) {
    // Subtracting 3 turns the type's numeric value into an index of `kEspecesMotif`: 3 gives «
    // téléphone », 9 gives « NIR ». The bound check below ignores a value outside the array.
    motif = static_cast<std::size_t>(c.type_constat) - 3;
    nom.codes.clear();
  }
  if (nom.codes.empty() && motif && *motif < kEspecesMotif.size()) nom.identifiant = std::string(kEspecesMotif[*motif]);
  return nom;
}

}  // namespace pseudonymisation::correspondance

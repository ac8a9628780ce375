/*
 * Converts matching methods and approximate rules to text, and JSON names back to rules, through
 * constant arrays indexed by enum value. The order of each array must therefore follow the enum
 * declaration in the header.
 */
#include "modele/appariement.hpp"

#include <array>

namespace pseudonymisation::modele {

namespace {

constexpr std::array<std::string_view, 4> kMethodes = {"Exacte", "Normalisee", "Phonetique", "Approchee"};
constexpr std::array<std::string_view, 5> kRegles = {"DistanceCourte", "DistanceMoyenne", "Prefixe", "Couverture",
                                                     "SousForme"};
constexpr std::array<std::string_view, 5> kReglesJson = {"distance-courte", "distance-moyenne", "prefixe",
                                                         "couverture", "sous-forme"};

}  // namespace

std::string_view texte_methode(MethodeAppariement methode) { return kMethodes[static_cast<std::size_t>(methode)]; }

std::string_view texte_regle(RegleApprochee regle) { return kRegles[static_cast<std::size_t>(regle)]; }

// Dereferencing gives a plain RegleApprochee, which selects the overload above, so this does not
// call itself. Prefixe gives "Some(Prefixe)".
std::string texte_regle(std::optional<RegleApprochee> regle) {
  if (!regle) return "None";
  return "Some(" + std::string(texte_regle(*regle)) + ")";
}

std::string_view nom_json(RegleApprochee regle) { return kReglesJson[static_cast<std::size_t>(regle)]; }

// The position found is the enum value: "prefixe" is at index 2, hence Prefixe.
std::optional<RegleApprochee> regle_depuis_nom_json(std::string_view nom) {
  for (std::size_t i = 0; i < kReglesJson.size(); ++i) {
    if (kReglesJson[i] == nom) return static_cast<RegleApprochee>(i);
  }
  return std::nullopt;
}

// The span views a static array and stays valid for the whole run.
std::span<const std::string_view> noms_json_regles() { return kReglesJson; }

}  // namespace pseudonymisation::modele

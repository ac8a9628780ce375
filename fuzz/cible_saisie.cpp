// Table de saisie d'un utilisateur : sur un texte UTF-8, une liste non vide
// d'entrées cohérentes ou un refus lisible ; sur des octets quelconques,
// jamais de panne.
#include <algorithm>
#include <string>

#include "commun.hpp"
#include "saisie.hpp"
#include "unicode.hpp"

namespace {

namespace u = pseudonymisation::unicode;

void verifier(const std::string& texte) {
  auto lu = pseudonymisation::saisie::lire_table_saisie(texte);
  if (!lu) {
    fuzz::exiger(!lu.error().empty(), "un refus de la table a un texte");
    fuzz::exiger(u::est_utf8_valide(lu.error()), "le refus d'une table UTF-8 est de l'UTF-8");
    return;
  }
  fuzz::exiger(!lu->empty(), "une table lue a au moins une entrée");
  for (const auto& e : *lu) {
    fuzz::exiger(!e.code.empty() && u::est_utf8_valide(e.code), "un code est un texte non vide");
    fuzz::exiger(!e.formes.empty(), "une entrée a au moins une forme");
    fuzz::exiger(e.formes_douteuses.size() < e.formes.size(), "une entrée a au moins une forme certaine");
    for (const auto& f : e.formes) {
      fuzz::exiger(u::est_utf8_valide(f) && u::nombre_scalaires(f) >= 2, "une forme a deux caractères au moins");
    }
    for (const auto& d : e.formes_douteuses)
      fuzz::exiger(std::find(e.formes.begin(), e.formes.end(), d) != e.formes.end(),
                   "une forme douteuse figure parmi les formes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  const std::string_view octets = fuzz::vue(donnees, taille);
  verifier(fuzz::en_utf8(octets));
  // Octets bruts : aucune promesse sur le texte, seulement pas de panne.
  (void)pseudonymisation::saisie::lire_table_saisie(octets);
  (void)pseudonymisation::saisie::citer(octets);
  return 0;
}

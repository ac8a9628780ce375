// Copie revenue de l'extérieur, avant le rétablissement des noms : le
// premier octet choisit le format annoncé (le PDF a sa propre cible), le
// reste est le fichier. Refus de l'extraction, ou texte UTF-8 sans marque
// de couleur.
#include <string>

#include "commun.hpp"
#include "enveloppe/copie_retournee.hpp"
#include "unicode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  using pseudonymisation::modele::FormatSource;
  if (taille == 0) return 0;
  auto format = static_cast<FormatSource>(donnees[0] % 10);
  if (format == FormatSource::pdf) format = FormatSource::txt;
  auto texte = pseudonymisation::enveloppe::texte_d_une_copie(fuzz::vue(donnees + 1, taille - 1), format);
  if (!texte) {
    fuzz::verifier_erreur(texte.error());
    return 0;
  }
  fuzz::raconter("texte", std::to_string(texte->size()) + " octets");
  fuzz::exiger(pseudonymisation::unicode::est_utf8_valide(*texte), "le texte d'une copie est de l'UTF-8");
  fuzz::exiger(texte->find("\xEE\x80\x80") == std::string::npos && texte->find("\xEE\x80\x81") == std::string::npos,
               "les marques de couleur sont retirées");
  return 0;
}

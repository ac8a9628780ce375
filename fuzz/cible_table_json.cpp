// Lecteur strict de la forme compacte de la table : refus positionné, ou
// table qui se relit et se réécrit à l'identique.
#include "table_commune.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* donnees, std::size_t taille) {
  auto table = pseudonymisation::modele::table_depuis_json(fuzz::vue(donnees, taille));
  if (!table) {
    fuzz::exiger(!table.error().empty(), "un refus de lecture a un texte");
    return 0;
  }
  fuzz::verifier_table(*table);
  return 0;
}

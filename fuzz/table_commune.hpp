// Contrôle d'une table lue : sa forme compacte se relit en la même table et
// se réécrit aux mêmes octets (l'empreinte d'attestation en dépend).
#pragma once

#include <string>

#include "commun.hpp"
#include "modele/table.hpp"
#include "unicode.hpp"

namespace fuzz {

inline void verifier_table(const pseudonymisation::modele::TableCorrespondance& table) {
  namespace m = pseudonymisation::modele;
  const std::string compacte = m::table_en_json(table);
  exiger(pseudonymisation::unicode::est_utf8_valide(compacte), "la forme compacte est de l'UTF-8");
  auto relue = m::table_depuis_json(compacte);
  exiger(relue.has_value(), "la forme compacte d'une table lue se relit");
  exiger(*relue == table, "relire la forme compacte redonne la même table");
  exiger(m::table_en_json(*relue) == compacte, "réécrire une table relue redonne les mêmes octets");
  (void)table.empreinte_pour_validation();
}

}  // namespace fuzz

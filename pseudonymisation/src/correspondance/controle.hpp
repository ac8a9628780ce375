// Contrôle d'une table tirée et formes disputées.
//
// `resoudre_injectivite` retire, avant le tirage, toute forme écrite que
// plusieurs identités réclament (on ne saurait pas à laquelle la rendre) et
// la consigne comme contestée, sauf le nom de famille que partagent des
// personnes d'une même famille. `controler_tirage` compte ce qui rendrait
// les copies dangereuses ou le rétablissement ambigu : un pseudonyme qui est
// ou sonne comme une forme réelle, deux pseudonymes égaux ou de même son hors
// d'une famille, une entrée sans pseudonyme, un code employé deux fois. Une
// table ne passe que si les quatre comptes sont nuls ; les comptes ne servent
// qu'à décider et à rédiger le refus, ils ne sont pas conservés.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modele/table.hpp"

namespace pseudonymisation::correspondance {

struct RapportTirage {
  std::uint32_t collisions = 0;
  std::uint32_t pseudonymes_dupliques = 0;
  std::uint32_t sans_pseudonyme = 0;
  std::uint32_t codes_dupliques = 0;

  bool est_sain() const {
    return collisions == 0 && pseudonymes_dupliques == 0 && sans_pseudonyme == 0 && codes_dupliques == 0;
  }
  bool operator==(const RapportTirage&) const = default;
};

// Une liste de codes par forme contestée, dans l'ordre des contestations.
std::vector<std::vector<std::string>> resoudre_injectivite(modele::TableCorrespondance& table);

RapportTirage controler_tirage(const modele::TableCorrespondance& table);

}  // namespace pseudonymisation::correspondance

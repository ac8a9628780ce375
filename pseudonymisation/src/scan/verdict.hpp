// Ce que l'on décide des constats d'un texte sortant.
//
// arbitrer_constats soumet au juge contextuel, en un lot, les constats qui
// peuvent n'être qu'une coïncidence de lettres, et écarte ceux qu'il juge
// ordinaires ; il n'échoue jamais et son bilan dit pourquoi un passage n'a
// rien tranché. verdict_table refuse tout envoi tant que la table n'est pas
// validée par la relecture ou a changé depuis ; verdict_envoi_arbitre
// refuse en outre tant qu'un constat reste, avec un texte qui les regroupe
// par espèce et dit si l'arbitrage est digne de foi. Chaque refus est une
// erreur EnvoiBloque montrée telle quelle à l'opérateur.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arbitre.hpp"
#include "erreur.hpp"
#include "modele/table.hpp"
#include "scan/index.hpp"

namespace pseudonymisation::scan {

struct BilanArbitrageConstats {
  std::size_t soumis = 0;
  std::size_t ecartes = 0;
  std::size_t maintenus = 0;
  std::size_t sans_verdict = 0;
  std::size_t non_arbitrables = 0;
  bool juge_des_mentions = false;
  bool destination_refusee = false;

  // La raison pour laquelle le passage n'a rien tranché de sûr ; rien
  // quand il n'y avait ni juge ni constat arbitrable, ou qu'un verdict au
  // moins était lisible.
  std::optional<std::string> pourquoi_non_concluante() const;

  bool operator==(const BilanArbitrageConstats&) const = default;
};

// Jeton contenant, sous-chaîne brute, ou forme complète douteuse.
bool est_arbitrable(const ConstatScan& constat);

// Constats gardés, dans leur ordre, et bilan. `juge` peut être nul.
std::pair<std::vector<ConstatScan>, BilanArbitrageConstats> arbitrer_constats(
    std::string_view texte, std::vector<ConstatScan> constats, const arbitre::ArbitreContextuel* juge);

Resultat<void> verdict_table(const modele::TableCorrespondance& table);

// État du scan : succès sans constat, sinon le refus qui les regroupe.
Resultat<void> verdict_envoi(std::span<const ConstatScan> constats);

Resultat<void> verdict_envoi_arbitre(const modele::TableCorrespondance& table, std::span<const ConstatScan> constats,
                                     const BilanArbitrageConstats& bilan);
// Même verdict, l'empreinte de la table déjà calculée (une fois par
// traitement).
Resultat<void> verdict_envoi_arbitre(const modele::TableCorrespondance& table, std::string_view empreinte,
                                     std::span<const ConstatScan> constats, const BilanArbitrageConstats& bilan);

}  // namespace pseudonymisation::scan

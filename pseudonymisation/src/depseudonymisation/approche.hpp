// Les faux noms mal écrits d'un texte revenu : une suite de mots, capitale
// en tête, qu'aucune surface de la carte ne prend telle quelle mais qui
// n'en diffère que par ses accents, par une lettre changée, ajoutée ou
// retirée, ou par deux lettres voisines échangées dans un de ses mots
// (« Sarzau », « Sarzaeu », « Severin Sarzeau »).
//
// Rien n'est cherché hors d'un mot à capitale de forme de nom, ni dans un
// mot ordinaire du lexique (« Marin » n'est pas « Martin » mal écrit) ; une
// lettre de plus ou de moins ne se compte que dans un faux mot d'au moins
// quatre lettres. Le rendu décide ensuite : rendu quand une seule surface
// est si proche, laissé sinon ; signalé au rapport dans les deux cas.
//
// Fait une fois d'une carte, puis seulement lu : tout fil.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "depseudonymisation/carte_inverse.hpp"

namespace pseudonymisation::depseudonymisation {

struct Approchee {
  std::size_t fin = 0;  // fin des mots pris ; 0 : rien de proche
  // La seule surface si proche ; nulle quand il y en a plusieurs.
  const SurfaceCible* retenue = nullptr;
  std::size_t indice = 0;
};

class SurfacesApprochees {
 public:
  explicit SurfacesApprochees(const CarteInverse& carte);

  // Au début de mot i : les plus longs mots qui ne sont qu'à peu près une
  // surface de nom, s'ils finissent après `fin_exacte` (la fin de ce que
  // la carte y prend telle quelle, ou i).
  Approchee chercher(const std::u32string& t, std::size_t i, std::size_t fin_exacte) const;

 private:
  const CarteInverse* carte_;
  std::vector<std::vector<std::u32string>> cles_;  // par rang de la carte ; vide : non retenue
  // Le premier mot replié sans accents de chaque surface, et chacune de ses
  // formes à une lettre retirée, par leur empreinte, triées : les rangs de
  // la carte. Deux empreintes égales ne sont qu'une piste, que la
  // comparaison des mots tranche.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> voisins_;
  std::size_t mots_max_ = 0;
  // Deux bits par empreinte des voisins : la plupart des mots s'écartent là.
  std::vector<std::uint64_t> crible_;
  std::vector<std::uint64_t> crible_plusieurs_;  // des surfaces de plusieurs mots
  std::size_t masque_ = 0;
  bool peut_etre(const std::vector<std::uint64_t>& crible, std::uint64_t empreinte) const;
};

}  // namespace pseudonymisation::depseudonymisation

// Distance d'édition bornée entre deux codes phonétiques (ASCII) : la valeur
// exacte quand elle ne dépasse pas `borne`, borne + 1 sinon. Sert aux règles
// approchées, qui n'acceptent rien au-delà d'une borne connue d'avance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace pseudonymisation::gazetteer {

std::size_t distance_bornee(std::string_view a, std::string_view b, std::size_t borne);

// Le même calcul d'un code fixe vers beaucoup d'autres : la table des
// positions de ses caractères n'est faite qu'une fois.
class DistanceDepuis {
 public:
  explicit DistanceDepuis(std::string_view code);
  std::size_t bornee(std::string_view autre, std::size_t borne) const;

 private:
  std::string_view code_;
  bool rapide_ = false;  // ASCII, au plus 64 caractères
  std::uint64_t egal_[128] = {};
};

}  // namespace pseudonymisation::gazetteer

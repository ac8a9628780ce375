// Distance d'édition bornée entre deux codes phonétiques (ASCII) : la valeur
// exacte quand elle ne dépasse pas `borne`, borne + 1 sinon. Sert aux règles
// approchées, qui n'acceptent rien au-delà d'une borne connue d'avance.
#pragma once

#include <cstddef>
#include <string_view>

namespace pseudonymisation::gazetteer {

std::size_t distance_bornee(std::string_view a, std::string_view b, std::size_t borne);

}  // namespace pseudonymisation::gazetteer

// Tirages reproductibles des programmes de mesure : un xorshift 64 bits,
// même graine, mêmes textes, d'une mesure à l'autre.
#pragma once

#include <cstddef>
#include <cstdint>

namespace banc {

inline std::uint64_t suivant(std::uint64_t& etat) {
  etat ^= etat << 13;
  etat ^= etat >> 7;
  etat ^= etat << 17;
  return etat;
}

template <typename T, std::size_t N>
const T& choisir(std::uint64_t& etat, const T (&t)[N]) {
  return t[suivant(etat) % N];
}

}  // namespace banc

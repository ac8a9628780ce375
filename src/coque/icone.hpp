// L'icône de la fenêtre : 32 × 32 pixels RGBA, lignes depuis le haut, tous
// opaques. Ce sont ceux de icons/32x32.png, que la construction tire de
// l'image source icons/icone.png (scripts/faire-icones.sh).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace coque::icone {

inline constexpr int kCote = 32;

inline constexpr std::array<std::uint8_t, kCote * kCote * 4> kPixels{
#include "pixels-fenetre.inc"
};

// Une source transparente, ou trop petite, ne compile pas.
static_assert([] {
  for (std::size_t i = 3; i < kPixels.size(); i += 4) {
    if (kPixels[i] != 0xff) return false;
  }
  return true;
}());

}  // namespace coque::icone

// L'icône de la fenêtre : 32 × 32 pixels RGBA, lignes depuis le haut, tous
// opaques. Un fond bleu nuit, un anneau clair et, au centre, un point rouge,
// la couleur des faux noms dans les copies. Calculée à la compilation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace coque::icone {

inline constexpr int kCote = 32;

inline constexpr std::array<std::uint8_t, kCote * kCote * 4> kPixels = [] {
  std::array<std::uint8_t, kCote * kCote * 4> p{};
  for (int y = 0; y < kCote; ++y) {
    for (int x = 0; x < kCote; ++x) {
      // Distance au centre (15,5 ; 15,5), au carré, en quarts de pixel.
      const int dx = 2 * x - 31;
      const int dy = 2 * y - 31;
      const int d2 = dx * dx + dy * dy;
      std::uint8_t r = 0x1f, v = 0x3a, b = 0x5f;  // fond
      if (d2 >= 4 * 9 * 9 && d2 <= 4 * 12 * 12) {
        r = 0xe8; v = 0xee; b = 0xf4;  // anneau
      } else if (d2 <= 4 * 4 * 4) {
        r = 0xd0; v = 0x21; b = 0x2b;  // point rouge
      }
      const std::size_t i = static_cast<std::size_t>((y * kCote + x) * 4);
      p[i] = r;
      p[i + 1] = v;
      p[i + 2] = b;
      p[i + 3] = 0xff;
    }
  }
  return p;
}();

}  // namespace coque::icone

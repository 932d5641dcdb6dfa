#include "screen/nearest_colour_table.h"

#include <cstdlib>

namespace vqr::screen {

void NearestColourTable::Build(const PaletteBlock& palette) {
  std::array<Bgr, kPaletteColours> entries;
  for (int j = 0; j < kPaletteColours; ++j) entries[j] = PaletteEntry(palette, j);
  for (int k = 0; k < kSize; ++k) {
    auto widen = [](int v) { return v * 8 + v / 4; };
    const int b = widen(k / 1024);
    const int g = widen((k / 32) % 32);
    const int r = widen(k % 32);
    int best = 0;
    int best_distance = 1 << 30;
    for (int j = 0; j < kPaletteColours; ++j) {
      const int d = std::abs(b - entries[j].blue) + std::abs(g - entries[j].green) +
                    std::abs(r - entries[j].red);
      if (d < best_distance) {
        best_distance = d;
        best = j;
      }
    }
    table_[k] = static_cast<uint8_t>(best);
  }
}

}  // namespace vqr::screen

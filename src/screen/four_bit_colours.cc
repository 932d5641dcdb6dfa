#include "screen/four_bit_colours.h"

namespace vqr::screen {

FourBitColours::FourBitColours() {
  for (int k = 0; k < 32768; ++k) {
    auto widen = [](int v) { return v * 8 + v / 4; };
    const int b = widen(k / 1024);
    const int g = widen((k / 32) % 32);
    const int r = widen(k % 32);
    int best = 0;
    int best_distance = 1 << 30;
    for (int j = 0; j < kFourBitColours; ++j) {
      const int db = b - kFourBitTable[j].blue;
      const int dg = g - kFourBitTable[j].green;
      const int dr = r - kFourBitTable[j].red;
      const int d = db * db + dg * dg + dr * dr;
      if (d < best_distance) {
        best_distance = d;
        best = j;
      }
    }
    table_[k] = static_cast<uint8_t>(best);
  }
}

}  // namespace vqr::screen

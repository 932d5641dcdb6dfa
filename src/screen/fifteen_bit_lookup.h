// Lookup tables indexed by a 15-bit colour k: b5 = k / 1024, g5 = (k / 32) % 32, r5 = k % 32, each
// 5-bit value widened to 8 bits as v * 8 + v / 4.
#pragma once

#include <array>
#include <cstdint>

namespace vqr::screen {

inline constexpr int kFifteenBitColours = 32768;

// Sets table[k] to the index j in 0 to count - 1 with the smallest distance(blue, green, red, j)
// for the widened colour of k; ties go to the lowest index.
template <typename Distance>
void FillFifteenBitLookup(std::array<uint8_t, kFifteenBitColours>* table, int count,
                          Distance distance) {
  auto widen = [](int v) { return v * 8 + v / 4; };
  for (int k = 0; k < kFifteenBitColours; ++k) {
    const int b = widen(k / 1024);
    const int g = widen((k / 32) % 32);
    const int r = widen(k % 32);
    int best = 0;
    int best_distance = distance(b, g, r, 0);
    for (int j = 1; j < count; ++j) {
      const int d = distance(b, g, r, j);
      if (d < best_distance) {
        best_distance = d;
        best = j;
      }
    }
    (*table)[k] = static_cast<uint8_t>(best);
  }
}

}  // namespace vqr::screen

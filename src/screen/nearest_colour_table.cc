/*
 * Builds the 15-bit lookup for an 8-bit palette by copying entries 0 to 254 out of the block and
 * scoring each against each colour by summed absolute channel difference.
 */
#include "screen/nearest_colour_table.h"

#include <cstdlib>

#include "screen/fifteen_bit_lookup.h"

namespace vqr::screen {

void NearestColourTable::Build(const PaletteBlock& palette) {
  std::array<Bgr, kPaletteColours> entries;
  for (int j = 0; j < kPaletteColours; ++j) entries[j] = PaletteEntry(palette, j);
  FillFifteenBitLookup(&table_, kPaletteColours, [&entries](int b, int g, int r, int j) {
    return std::abs(b - entries[j].blue) + std::abs(g - entries[j].green) +
           std::abs(r - entries[j].red);
  });
}

}  // namespace vqr::screen

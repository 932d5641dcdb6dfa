/*
 * Fills the 32768-entry lookup once, at construction, scoring each of the 15 table entries against
 * each widened 15-bit colour by squared RGB distance.
 */
#include "screen/four_bit_colours.h"

#include "screen/fifteen_bit_lookup.h"

namespace vqr::screen {

FourBitColours::FourBitColours() {
  FillFifteenBitLookup(&table_, kFourBitColours, [](int b, int g, int r, int j) {
    const int db = b - kFourBitTable[j].blue;
    const int dg = g - kFourBitTable[j].green;
    const int dr = r - kFourBitTable[j].red;
    return db * db + dg * dg + dr * dr;
  });
}

}  // namespace vqr::screen

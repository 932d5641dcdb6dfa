// Codes the changed rows of one strip as an update block.
//
// Update block (little-endian, 16-bit fields signed):
//   0 depth   2 first x unit   4 first buffer row   6 screen index   8 payload length (32-bit)
//   12 line records, one per changed row, in increasing buffer row order:
//      0 x offset (this row's first coded unit minus the block's first x)   2 count of units
//      4 skipped rows since the previous record (0 in the first)   6 mode (1: against the previous
//      picture, 2: against the buffer row below)   8 count codes
// A code is 0 for "no change" (mode 2: the value of the same column in the row below), otherwise
// the unit's value plus one. Only the span from the first to the last changed unit of a row is
// coded; unchanged rows cost only the skipped counter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "screen/buffer_rect.h"
#include "screen/dib_buffer.h"

namespace vqr::screen {

inline constexpr size_t kUpdateBlockHeaderSize = 12;
inline constexpr size_t kLineRecordHeaderSize = 8;

enum class UnitKind {
  kByte,     // 4-bit pictures (byte columns) and 8-bit pictures
  kPixel16,  // 16-bit pictures, one 5-5-5 pixel per unit
};

// The largest block a strip of `rect` can give.
size_t MaxBlockLength(const BufferRect& rect, UnitKind kind);

// Compares `current` with `previous` over `rect` (columns in units) and writes the block into
// `block` from offset 0, growing it when needed; returns the block length, 12 when nothing changed.
// Fills the first x and first row fields; depth, screen index and payload length are the caller's.
// Each row takes the codes that promise the fewest runs (then the fewest non-zero codes): against
// the previous picture, against the row below when that lies in the strip (mode 2), or every
// unit's value plus one (mode 1, which decodes the same as its zeros would).
// `rect` must lie inside both buffers, which have the same layout.
size_t DeltaCodeStrip(const DibBuffer& current, const DibBuffer& previous, UnitKind kind,
                      const BufferRect& rect, std::vector<uint8_t>* block);

}  // namespace vqr::screen

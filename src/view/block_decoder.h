// Writes update blocks (the format is described in screen/delta_coder.h) into a picture: the
// inverse of DeltaCodeStrip. Blocks come from another computer, so every field is checked before
// anything is written: records must lie inside the block, units inside the row, rows inside the
// picture, and a mode-2 row needs a row below it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "screen/delta_coder.h"
#include "screen/dib_buffer.h"

namespace vqr::view {

// The area a block wrote: units `left` to `right` and buffer rows `first_row` to `end_row`, right
// and end exclusive. Empty (left == right) when the block had no units.
struct DecodedArea {
  int32_t left = 0;
  int32_t first_row = 0;
  int32_t right = 0;
  int32_t end_row = 0;
};

// Checks `block` (header and line records, exactly its length) against `picture`, whose rows hold
// `units_per_row` units of `kind`. std::nullopt when anything lies outside; nothing is written.
std::optional<DecodedArea> CheckBlock(std::span<const uint8_t> block,
                                      const screen::DibBuffer& picture, screen::UnitKind kind,
                                      int32_t units_per_row);

// Checks, then applies the block to `picture`. std::nullopt, with the picture untouched, when the
// block is malformed.
std::optional<DecodedArea> DecodeBlock(std::span<const uint8_t> block, screen::DibBuffer* picture,
                                       screen::UnitKind kind, int32_t units_per_row);

}  // namespace vqr::view

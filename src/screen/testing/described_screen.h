// For tests: a screen as a showing side describes it (index, size, depth and the showing side's
// palette), and its description message.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/palette_block.h"
#include "screen/screen_messages.h"
#include "screen/screen_record.h"

namespace vqr::screen::testing {

// Fills the described fields of `r`; no buffers are made (CreateViewingScreenRecord makes them).
inline void DescribeScreen(ScreenRecord* r, int32_t index, int16_t width, int16_t height,
                           int32_t depth = 8) {
  r->index = index;
  r->width = width;
  r->height = height;
  r->depth = depth;
  r->palette = ShowingSidePalette();
}

// The screen description message (subcommand 1) of such a screen.
inline std::vector<uint8_t> ScreenDescriptionMessage(int32_t index, int16_t width, int16_t height,
                                                     int32_t depth = 8) {
  ScreenRecord r;
  DescribeScreen(&r, index, width, height, depth);
  return BuildScreenDescription(r);
}

}  // namespace vqr::screen::testing

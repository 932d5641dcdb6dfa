// A rectangle addressed in buffer units: columns `left` to `right` and buffer rows `first_row` to
// `last_row`, all inclusive. Buffer rows count from the bottom of the screen (row 0 = lowest
// screen row). A column is a pixel, or a byte column (two pixels) in a 4-bit buffer.
#pragma once

#include <cstdint>

namespace vqr::screen {

struct BufferRect {
  int32_t left = 0;
  int32_t first_row = 0;
  int32_t right = 0;
  int32_t last_row = 0;
  friend bool operator==(const BufferRect&, const BufferRect&) = default;
};

}  // namespace vqr::screen

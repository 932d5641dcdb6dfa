/*
 * Applies update blocks to a picture in two passes of the same walk. The first pass only reads,
 * and returns nullopt if any record lies outside the block, the row or the picture. The second
 * pass runs only after the first succeeds, and does the writing. Each line record moves a row
 * cursor by its skip count and names a start unit and a count. Mode 1 or 2 writes code minus one,
 * a zero code keeps the unit in mode 1 and copies row row-1 in mode 2, and other modes write
 * nothing. Both passes return the area the records covered.
 */
#include "view/block_decoder.h"

#include <algorithm>
#include <cstring>

#include "app/le_bytes.h"

namespace vqr::view {
namespace {

using screen::kLineRecordHeaderSize;
using screen::kUpdateBlockHeaderSize;

// One walk serves both the check (kApply false: reads only) and the write.
// `target` is written only when kApply is set, and is then `picture` itself.
template <bool kApply>
std::optional<DecodedArea> Walk(std::span<const uint8_t> block, const screen::DibBuffer& picture,
                                screen::DibBuffer* target, screen::UnitKind kind,
                                int32_t units_per_row) {
  if (block.size() < kUpdateBlockHeaderSize) return std::nullopt;
  const size_t unit = kind == screen::UnitKind::kPixel16 ? 2 : 1;
  const int32_t x0 = LoadLeI16(block.data() + 2);
  int32_t row = LoadLeI16(block.data() + 4);
  const int32_t rows = picture.height();
  // This bounds the units a row may hold to the bytes the buffer row has, so the per-record check
  // against units_per_row also keeps every write inside the row.
  if (units_per_row < 0 || units_per_row * unit > picture.row_length()) return std::nullopt;
  // left starts at INT32_MAX and right at INT32_MIN, so the first record's min and max replace
  // them.
  DecodedArea area{INT32_MAX, row, INT32_MIN, row};
  size_t at = kUpdateBlockHeaderSize;
  bool any = false;
  while (at < block.size()) {
    if (block.size() - at < kLineRecordHeaderSize) return std::nullopt;
    const uint8_t* rec = block.data() + at;
    const int32_t x = x0 + LoadLeI16(rec);
    const int32_t count = LoadLeI16(rec + 2);
    const int32_t skipped = LoadLeI16(rec + 4);
    const int32_t mode = LoadLeI16(rec + 6);
    if (count < 0 || skipped < 0) return std::nullopt;
    const size_t code_bytes = unit * static_cast<size_t>(count);
    if (block.size() - at - kLineRecordHeaderSize < code_bytes) return std::nullopt;
    row += skipped;
    // The row is checked after the skip is added, so a large skip that moves past the last row is
    // rejected here.
    if (row < 0 || row >= rows || x < 0 || x + count > units_per_row) return std::nullopt;
    // In mode 2, a zero code copies from row row-1, which does not exist when the row is 0.
    if (mode == 2 && count > 0 && row == 0) return std::nullopt;
    if constexpr (kApply) {
      if (mode == 1 || mode == 2) {
        const uint8_t* codes = rec + kLineRecordHeaderSize;
        uint8_t* dst = target->row(row) + unit * static_cast<size_t>(x);
        const uint8_t* below =
            mode == 2 ? target->row(row - 1) + unit * static_cast<size_t>(x) : nullptr;
        for (int32_t i = 0; i < count; ++i) {
          const size_t o = unit * static_cast<size_t>(i);
          // Codes are offset by one so that 0 can mean keep or copy: a code of 9 writes 8. Codes
          // of 16-bit units are little-endian.
          const uint32_t c = unit == 2 ? codes[o] | codes[o + 1] << 8 : codes[o];
          if (c != 0) {
            dst[o] = static_cast<uint8_t>(c - 1);
            if (unit == 2) dst[o + 1] = static_cast<uint8_t>((c - 1) >> 8);
          } else if (mode == 2) {
            std::memcpy(dst + o, below + o, unit);
          }
        }
      }
    }
    any = true;
    area.left = std::min(area.left, x);
    area.right = std::max(area.right, x + count);
    // Each record uses one row, so the next record's row is this row + 1 + its skip.
    row += 1;
    at += kLineRecordHeaderSize + code_bytes;
  }
  // A block with no records gives the empty area {0, first_row, 0, first_row}.
  if (!any) return DecodedArea{0, area.first_row, 0, area.first_row};
  area.end_row = row;
  return area;
}

}  // namespace

std::optional<DecodedArea> CheckBlock(std::span<const uint8_t> block,
                                      const screen::DibBuffer& picture, screen::UnitKind kind,
                                      int32_t units_per_row) {
  return Walk<false>(block, picture, nullptr, kind, units_per_row);
}

std::optional<DecodedArea> DecodeBlock(std::span<const uint8_t> block, screen::DibBuffer* picture,
                                       screen::UnitKind kind, int32_t units_per_row) {
  // Checking the whole block first means a bad later record cannot leave earlier records written.
  if (!Walk<false>(block, *picture, nullptr, kind, units_per_row)) return std::nullopt;
  return Walk<true>(block, *picture, picture, kind, units_per_row);
}

}  // namespace vqr::view

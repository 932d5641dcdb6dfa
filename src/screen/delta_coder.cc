#include "screen/delta_coder.h"

#include <bit>
#include <cstring>

#include "app/le_bytes.h"

namespace vqr::screen {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pictures and codes are kept in little-endian order");

// Units read and written in place; rows are 4-byte aligned and a 16-bit record's codes start at
// an even offset, but the block is plain bytes, so the type may alias them.
typedef uint16_t __attribute__((may_alias)) AliasingU16;
template <typename Unit>
struct AliasingUnit;
template <>
struct AliasingUnit<uint8_t> {
  using type = uint8_t;  // may alias anything already
};
template <>
struct AliasingUnit<uint16_t> {
  using type = AliasingU16;
};
template <typename Unit>
using Units = typename AliasingUnit<Unit>::type;

// First and last byte at which a and b differ, given that they differ somewhere in n bytes.
size_t FirstDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i, 8);
    std::memcpy(&y, b + i, 8);
    if (x != y) return i + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
  }
  while (a[i] == b[i]) ++i;
  return i;
}

size_t LastDifference(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = n;
  for (; i >= 8; i -= 8) {
    uint64_t x;
    uint64_t y;
    std::memcpy(&x, a + i - 8, 8);
    std::memcpy(&y, b + i - 8, 8);
    if (x != y) return i - 1 - static_cast<size_t>(std::countl_zero(x ^ y)) / 8;
  }
  while (a[i - 1] == b[i - 1]) --i;
  return i - 1;
}

// Units of `cur` that differ from `ref`: counted without branches so that the loop vectorizes.
template <typename Unit>
int32_t CountDifferent(const Units<Unit>* cur, const Units<Unit>* ref, int32_t n) {
  int32_t changed = 0;
  for (int32_t i = 0; i < n; ++i) changed += cur[i] != ref[i];
  return changed;
}

// Code of each unit: 0 where it equals `ref`, else its value plus one.
template <typename Unit>
void WriteCodes(const Units<Unit>* cur, const Units<Unit>* ref, int32_t n, Units<Unit>* out) {
  for (int32_t i = 0; i < n; ++i) {
    out[i] = cur[i] != ref[i] ? static_cast<Unit>(cur[i] + 1) : Unit{0};
  }
}

template <typename Unit>
size_t CodeStrip(const DibBuffer& current, const DibBuffer& previous, const BufferRect& rect,
                 std::vector<uint8_t>* block) {
  // 16-bit rows count trailing unchanged units in both zero counts, byte rows do not.
  constexpr bool kCountTrailing = sizeof(Unit) == 2;
  const int32_t units = rect.right - rect.left + 1;
  const size_t offset_bytes = sizeof(Unit) * static_cast<size_t>(rect.left);
  const size_t span_bytes = sizeof(Unit) * static_cast<size_t>(units);
  uint8_t* out = block->data();
  size_t length = kUpdateBlockHeaderSize;
  bool have_first = false;
  int32_t first_x = 0;
  int32_t first_row = 0;
  int32_t skipped = 0;
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    const uint8_t* cur_row = current.row(y) + offset_bytes;
    const uint8_t* prev_row = previous.row(y) + offset_bytes;
    if (std::memcmp(cur_row, prev_row, span_bytes) == 0) {
      ++skipped;
      continue;
    }
    // s and last: the first and last changed unit, relative to rect.left.
    const auto s =
        static_cast<int32_t>(FirstDifference(cur_row, prev_row, span_bytes) / sizeof(Unit));
    const auto last =
        static_cast<int32_t>(LastDifference(cur_row, prev_row, span_bytes) / sizeof(Unit));
    const auto* cur = reinterpret_cast<const Units<Unit>*>(cur_row);
    const auto* prev = reinterpret_cast<const Units<Unit>*>(prev_row);
    const int32_t written = units - s;
    const int32_t count = last - s + 1;
    const int32_t run = written - count;
    const bool has_below = y > rect.first_row;
    const Units<Unit>* below = nullptr;
    int32_t mode = 1;
    if (has_below) {
      below = reinterpret_cast<const Units<Unit>*>(current.row(y - 1) + offset_bytes);
      // The units after the last change are unchanged against the previous picture.
      int32_t z1 = written - CountDifferent<Unit>(cur + s, prev + s, count);
      int32_t z2 = written - CountDifferent<Unit>(cur + s, below + s, written);
      if (!kCountTrailing) {
        z1 -= run;
        z2 -= run;
      }
      if (z1 < z2) mode = 2;
    }
    if (!have_first) {
      have_first = true;
      first_x = rect.left + s;
      first_row = y;
      skipped = 0;
    }
    uint8_t* record = out + length;
    StoreLe16(record + 0, rect.left + s - first_x);
    StoreLe16(record + 2, count);
    StoreLe16(record + 4, skipped);
    StoreLe16(record + 6, mode);
    auto* codes = reinterpret_cast<Units<Unit>*>(record + kLineRecordHeaderSize);
    WriteCodes<Unit>(cur + s, mode == 2 ? below + s : prev + s, count, codes);
    length += kLineRecordHeaderSize + sizeof(Unit) * static_cast<size_t>(count);
    skipped = 0;
  }
  StoreLe16(out + 2, first_x);
  StoreLe16(out + 4, first_row);
  return length;
}

}  // namespace

size_t MaxBlockLength(const BufferRect& rect, UnitKind kind) {
  const size_t unit = kind == UnitKind::kPixel16 ? 2 : 1;
  const size_t rows = static_cast<size_t>(rect.last_row - rect.first_row + 1);
  const size_t units = static_cast<size_t>(rect.right - rect.left + 1);
  return kUpdateBlockHeaderSize + rows * (kLineRecordHeaderSize + units * unit);
}

size_t DeltaCodeStrip(const DibBuffer& current, const DibBuffer& previous, UnitKind kind,
                      const BufferRect& rect, std::vector<uint8_t>* block) {
  const size_t needed = MaxBlockLength(rect, kind);
  if (block->size() < needed) block->resize(needed);
  std::memset(block->data(), 0, kUpdateBlockHeaderSize);
  return kind == UnitKind::kPixel16 ? CodeStrip<uint16_t>(current, previous, rect, block)
                                    : CodeStrip<uint8_t>(current, previous, rect, block);
}

}  // namespace vqr::screen

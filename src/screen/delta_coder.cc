#include "screen/delta_coder.h"

#include <algorithm>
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

// Code of a unit against its prediction: 0 where they are equal, else the unit's value plus one.
template <typename Unit>
Unit CodeOf(Unit unit, Unit prediction) {
  return unit != prediction ? static_cast<Unit>(unit + 1) : Unit{0};
}

// What the compressor is expected to make of a row's codes: first the places where the codes
// change from one unit to the next (runs less one), then the codes that are not zero. Counted
// without branches and in counters as wide as a unit (a block of units at a time, so that they
// cannot overflow), so that the loops vectorize.
template <typename Unit>
constexpr int32_t kCountBlock = sizeof(Unit) == 1 ? 255 : 65535;

template <typename Unit>
int64_t CodeCost(const Units<Unit>* cur, const Units<Unit>* ref, int32_t n) {
  int32_t changes = 0;
  int32_t nonzero = CodeOf<Unit>(cur[0], ref[0]) != 0;
  for (int32_t start = 1; start < n; start += kCountBlock<Unit>) {
    const int32_t end = std::min(n, start + kCountBlock<Unit>);
    Unit block_changes = 0;
    Unit block_nonzero = 0;
    for (int32_t i = start; i < end; ++i) {
      const Unit code = CodeOf<Unit>(cur[i], ref[i]);
      block_changes += code != CodeOf<Unit>(cur[i - 1], ref[i - 1]);
      block_nonzero += code != 0;
    }
    changes += block_changes;
    nonzero += block_nonzero;
  }
  return int64_t{changes} << 16 | nonzero;
}

// The same for the units' own values (every code a value plus one, none zero).
template <typename Unit>
int64_t ValueCost(const Units<Unit>* cur, int32_t n) {
  int32_t changes = 0;
  for (int32_t start = 1; start < n; start += kCountBlock<Unit>) {
    const int32_t end = std::min(n, start + kCountBlock<Unit>);
    Unit block_changes = 0;
    for (int32_t i = start; i < end; ++i) block_changes += cur[i] != cur[i - 1];
    changes += block_changes;
  }
  return int64_t{changes} << 16 | n;
}

struct RowCosts {
  int64_t against_previous;
  int64_t against_below;
  int64_t values;
};

// All three costs in one pass over the row, for a row with a row below.
template <typename Unit>
RowCosts AllCosts(const Units<Unit>* cur, const Units<Unit>* prev, const Units<Unit>* below,
                  int32_t n) {
  int32_t changes1 = 0;
  int32_t changes2 = 0;
  int32_t changes_values = 0;
  int32_t nonzero1 = cur[0] != prev[0];
  int32_t nonzero2 = cur[0] != below[0];
  for (int32_t start = 1; start < n; start += kCountBlock<Unit>) {
    const int32_t end = std::min(n, start + kCountBlock<Unit>);
    Unit c1 = 0, z1 = 0, c2 = 0, z2 = 0, cv = 0;
    for (int32_t i = start; i < end; ++i) {
      const Unit code1 = CodeOf<Unit>(cur[i], prev[i]);
      const Unit code2 = CodeOf<Unit>(cur[i], below[i]);
      c1 += code1 != CodeOf<Unit>(cur[i - 1], prev[i - 1]);
      c2 += code2 != CodeOf<Unit>(cur[i - 1], below[i - 1]);
      z1 += code1 != 0;
      z2 += code2 != 0;
      cv += cur[i] != cur[i - 1];
    }
    changes1 += c1;
    changes2 += c2;
    changes_values += cv;
    nonzero1 += z1;
    nonzero2 += z2;
  }
  return {int64_t{changes1} << 16 | nonzero1, int64_t{changes2} << 16 | nonzero2,
          int64_t{changes_values} << 16 | n};
}

// Code of each unit against `ref` (nullptr: every unit's value plus one).
template <typename Unit>
void WriteCodes(const Units<Unit>* cur, const Units<Unit>* ref, int32_t n, Units<Unit>* out) {
  if (ref == nullptr) {
    for (int32_t i = 0; i < n; ++i) out[i] = static_cast<Unit>(cur[i] + 1);
    return;
  }
  for (int32_t i = 0; i < n; ++i) out[i] = CodeOf<Unit>(cur[i], ref[i]);
}

template <typename Unit>
size_t CodeStrip(const DibBuffer& current, const DibBuffer& previous, const BufferRect& rect,
                 std::vector<uint8_t>* block) {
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
    const auto* cur = reinterpret_cast<const Units<Unit>*>(cur_row) + s;
    const auto* prev = reinterpret_cast<const Units<Unit>*>(prev_row) + s;
    const int32_t count = last - s + 1;
    // The cheapest codes by CodeCost: against the previous picture (mode 1), against the row
    // below (mode 2), or the values themselves (mode 1 with every unit coded, which decodes the
    // same). Zeros against the previous picture suit a small change; a row replaced by new
    // content (text over old text, another window) compresses better as the values or against
    // the row below, whose codes repeat wherever the new picture repeats. Ties keep that order.
    int32_t mode = 1;
    const Units<Unit>* ref = prev;
    if (y > rect.first_row) {
      const auto* below =
          reinterpret_cast<const Units<Unit>*>(current.row(y - 1) + offset_bytes) + s;
      const RowCosts costs = AllCosts<Unit>(cur, prev, below, count);
      int64_t best = costs.against_previous;
      if (costs.against_below < best) {
        mode = 2;
        ref = below;
        best = costs.against_below;
      }
      if (costs.values < best) {
        mode = 1;
        ref = nullptr;
      }
    } else if (ValueCost<Unit>(cur, count) < CodeCost<Unit>(cur, prev, count)) {
      ref = nullptr;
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
    WriteCodes<Unit>(cur, ref, count,
                     reinterpret_cast<Units<Unit>*>(record + kLineRecordHeaderSize));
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

#include "screen/delta_coder.h"

#include <bit>
#include <cstring>

namespace vqr::screen {
namespace {

static_assert(std::endian::native == std::endian::little,
              "pictures and codes are kept in little-endian order");

void Put16(uint8_t* p, int32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

template <typename Unit>
Unit Load(const uint8_t* row, int32_t x) {
  Unit v;
  std::memcpy(&v, row + sizeof(Unit) * static_cast<size_t>(x), sizeof(Unit));
  return v;
}

template <typename Unit>
size_t CodeStrip(const DibBuffer& current, const DibBuffer& previous, const BufferRect& rect,
                 std::vector<uint8_t>* block) {
  // 16-bit rows count trailing unchanged units in both zero counts, byte rows do not.
  constexpr bool kCountTrailing = sizeof(Unit) == 2;
  const int32_t units = rect.right - rect.left + 1;
  std::vector<Unit> mode2(static_cast<size_t>(units));
  uint8_t* out = block->data();
  size_t length = kUpdateBlockHeaderSize;
  bool have_first = false;
  int32_t first_x = 0;
  int32_t first_row = 0;
  int32_t skipped = 0;
  for (int32_t y = rect.first_row; y <= rect.last_row; ++y) {
    const uint8_t* cur = current.row(y);
    const uint8_t* prev = previous.row(y);
    const size_t offset_bytes = sizeof(Unit) * static_cast<size_t>(rect.left);
    const size_t span_bytes = sizeof(Unit) * static_cast<size_t>(units);
    if (std::memcmp(cur + offset_bytes, prev + offset_bytes, span_bytes) == 0) {
      ++skipped;
      continue;
    }
    const bool has_below = y > rect.first_row;
    const uint8_t* below = has_below ? current.row(y - 1) : nullptr;
    int32_t s = rect.left;
    while (Load<Unit>(cur, s) == Load<Unit>(prev, s)) ++s;
    // Mode-1 codes go straight into the record; mode-2 codes wait aside until the choice is made.
    uint8_t* record = out + length;
    uint8_t* codes1 = record + kLineRecordHeaderSize;
    int32_t last = s;
    int32_t changed1 = 0;
    int32_t changed2 = 0;
    for (int32_t x = s; x <= rect.right; ++x) {
      const Unit c = Load<Unit>(cur, x);
      Unit c1 = 0;
      if (c != Load<Unit>(prev, x)) {
        c1 = static_cast<Unit>(c + 1);
        last = x;
        ++changed1;
      }
      std::memcpy(codes1 + sizeof(Unit) * static_cast<size_t>(x - s), &c1, sizeof(Unit));
      if (has_below) {
        const Unit c2 = c != Load<Unit>(below, x) ? static_cast<Unit>(c + 1) : Unit{0};
        changed2 += c2 != 0;
        mode2[x - s] = c2;
      }
    }
    const int32_t written = rect.right - s + 1;
    const int32_t count = last - s + 1;
    const int32_t run = written - count;
    int32_t z1 = written - changed1;
    int32_t z2 = written - changed2;
    if (!kCountTrailing) {
      z1 -= run;
      z2 -= run;
    }
    const int32_t mode = (has_below && z1 < z2) ? 2 : 1;
    if (mode == 2) std::memcpy(codes1, mode2.data(), sizeof(Unit) * static_cast<size_t>(count));
    if (!have_first) {
      have_first = true;
      first_x = s;
      first_row = y;
      skipped = 0;
    }
    Put16(record + 0, s - first_x);
    Put16(record + 2, count);
    Put16(record + 4, skipped);
    Put16(record + 6, mode);
    length += kLineRecordHeaderSize + sizeof(Unit) * static_cast<size_t>(count);
    skipped = 0;
  }
  Put16(out + 2, first_x);
  Put16(out + 4, first_row);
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

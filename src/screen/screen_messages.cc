/*
 * Builds and reads the three screen message payloads. BuildScreenDescription puts a 12-byte header
 * in front of the record that SerializeScreenRecord lays out. BuildScreenUpdate wraps update data
 * that is already framed, and BuildScreenClosed always gives 16 bytes. ParseScreenRecord reads
 * back only the name, index, size, depth and palette of a record.
 */
#include "screen/screen_messages.h"

#include <algorithm>

#include "app/le_bytes.h"

namespace vqr::screen {

std::vector<uint8_t> SerializeScreenRecord(ScreenRecord& r) {
  std::vector<uint8_t> out(kScreenRecordSize, 0);
  uint8_t* p = out.data();
  // At most 31 name bytes go into the zeroed buffer, so byte 31 stays 0 and a receiver finds a
  // terminator inside the 32-byte field.
  std::copy_n(r.device_name.begin(), std::min(r.device_name.size(), kDeviceNameSize - 1), p);
  StoreLe32(p + kRecordIndexOffset, r.index);
  StoreLe32(p + 40, r.context_kind);
  StoreLe16(p + kRecordWidthOffset, r.width);
  StoreLe16(p + kRecordHeightOffset, r.height);
  StoreLe32(p + kRecordDepthOffset, r.depth);
  StoreLe16(p + kRecordOriginOffset, r.origin_x);
  StoreLe16(p + kRecordOriginOffset + 2, r.origin_y);
  const std::vector<Rect> rects = r.dirty.Rects();
  // Rectangles past the capacity are dropped, and the stored count matches what was written. At 16
  // bytes each, a full list ends exactly where the count field starts (168 + 351 x 16 = 5784).
  const size_t count = std::min<size_t>(rects.size(), kDirtyListCapacity);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* q = p + kRecordDirtyOffset + 16 * i;
    StoreLe32(q, rects[i].left);
    StoreLe32(q + 4, rects[i].top);
    StoreLe32(q + 8, rects[i].right);
    StoreLe32(q + 12, rects[i].bottom);
  }
  StoreLe32(p + kRecordDirtyCountOffset, static_cast<int64_t>(count));
  // The palette block fills the record's last 1032 bytes (5812 + 1032 = 6844).
  std::copy(r.palette.begin(), r.palette.end(), p + kRecordPaletteOffset);
  return out;
}

std::optional<ScreenDescription> ParseScreenRecord(std::span<const uint8_t> record) {
  if (record.size() < kScreenRecordSize) return std::nullopt;
  const uint8_t* p = record.data();
  ScreenDescription d;
  // If the 32 name bytes hold no zero, the whole field becomes the name, so the name is never
  // longer than 32 bytes.
  const auto name_end = std::find(p, p + kDeviceNameSize, 0);
  d.device_name.assign(p, name_end);
  d.index = LoadLeI32(p + kRecordIndexOffset);
  d.width = LoadLeI16(p + kRecordWidthOffset);
  d.height = LoadLeI16(p + kRecordHeightOffset);
  d.depth = LoadLeI32(p + kRecordDepthOffset);
  std::copy_n(p + kRecordPaletteOffset, kPaletteBlockSize, d.palette.begin());
  return d;
}

std::vector<uint8_t> BuildScreenDescription(ScreenRecord& r) {
  std::vector<uint8_t> out(kDescriptionRecordOffset, 0);
  StoreLe32(out.data(), kScreenDescription);
  const std::vector<uint8_t> record = SerializeScreenRecord(r);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

std::vector<uint8_t> BuildScreenUpdate(int32_t codec, int32_t index,
                                       std::span<const uint8_t> framed) {
  std::vector<uint8_t> out(kScreenUpdateHeaderSize + framed.size());
  StoreLe32(out.data(), kScreenUpdate);
  StoreLe32(out.data() + 4, codec);
  StoreLe32(out.data() + 8, index);
  std::copy(framed.begin(), framed.end(), out.begin() + kScreenUpdateHeaderSize);
  return out;
}

std::vector<uint8_t> BuildScreenClosed(int32_t index) {
  std::vector<uint8_t> out(kScreenClosedSize, 0);
  StoreLe32(out.data(), kScreenClosed);
  StoreLe32(out.data() + 12, index);
  return out;
}

}  // namespace vqr::screen

#include "screen/screen_messages.h"

#include <algorithm>

#include "screen/le_bytes.h"

namespace vqr::screen {

std::vector<uint8_t> SerializeScreenRecord(ScreenRecord& r) {
  std::vector<uint8_t> out(kScreenRecordSize, 0);
  uint8_t* p = out.data();
  std::copy_n(r.device_name.begin(), std::min(r.device_name.size(), kDeviceNameSize - 1), p);
  PutLe32(p + kRecordIndexOffset, r.index);
  PutLe32(p + 40, r.context_kind);
  PutLe16(p + kRecordWidthOffset, r.width);
  PutLe16(p + kRecordHeightOffset, r.height);
  PutLe32(p + kRecordDepthOffset, r.depth);
  PutLe16(p + kRecordOriginOffset, r.origin_x);
  PutLe16(p + kRecordOriginOffset + 2, r.origin_y);
  const std::vector<Rect> rects = r.dirty.Rects();
  const size_t count = std::min<size_t>(rects.size(), kDirtyListCapacity);
  for (size_t i = 0; i < count; ++i) {
    uint8_t* q = p + kRecordDirtyOffset + 16 * i;
    PutLe32(q, rects[i].left);
    PutLe32(q + 4, rects[i].top);
    PutLe32(q + 8, rects[i].right);
    PutLe32(q + 12, rects[i].bottom);
  }
  PutLe32(p + kRecordDirtyCountOffset, static_cast<int64_t>(count));
  std::copy(r.palette.begin(), r.palette.end(), p + kRecordPaletteOffset);
  return out;
}

std::optional<ScreenDescription> ParseScreenRecord(std::span<const uint8_t> record) {
  if (record.size() < kScreenRecordSize) return std::nullopt;
  const uint8_t* p = record.data();
  ScreenDescription d;
  const auto name_end = std::find(p, p + kDeviceNameSize, 0);
  d.device_name.assign(p, name_end);
  d.index = GetLe32s(p + kRecordIndexOffset);
  d.width = GetLe16s(p + kRecordWidthOffset);
  d.height = GetLe16s(p + kRecordHeightOffset);
  d.depth = GetLe32s(p + kRecordDepthOffset);
  std::copy_n(p + kRecordPaletteOffset, kPaletteBlockSize, d.palette.begin());
  return d;
}

std::vector<uint8_t> BuildScreenDescription(ScreenRecord& r) {
  std::vector<uint8_t> out(kDescriptionRecordOffset, 0);
  PutLe32(out.data(), kScreenDescription);
  const std::vector<uint8_t> record = SerializeScreenRecord(r);
  out.insert(out.end(), record.begin(), record.end());
  return out;
}

std::vector<uint8_t> BuildScreenUpdate(int32_t codec, int32_t index,
                                       std::span<const uint8_t> framed) {
  std::vector<uint8_t> out(kScreenUpdateHeaderSize + framed.size());
  PutLe32(out.data(), kScreenUpdate);
  PutLe32(out.data() + 4, codec);
  PutLe32(out.data() + 8, index);
  std::copy(framed.begin(), framed.end(), out.begin() + kScreenUpdateHeaderSize);
  return out;
}

std::vector<uint8_t> BuildScreenClosed(int32_t index) {
  std::vector<uint8_t> out(kScreenClosedSize, 0);
  PutLe32(out.data(), kScreenClosed);
  PutLe32(out.data() + 12, index);
  return out;
}

}  // namespace vqr::screen

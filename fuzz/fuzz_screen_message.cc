// Screen messages (descriptions, updates, closings) as the viewing side receives them. The first
// input byte chooses how the rest is used: as a whole message, or as the update blocks of a message
// compressed here with either codec so that the block decoder sees well-formed streams.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/le_bytes.h"
#include "screen/block_codec.h"
#include "screen/palette_block.h"
#include "screen/screen_messages.h"
#include "screen/screen_record.h"
#include "screen/zlib_codec.h"
#include "view/screen_table.h"

namespace {

class NullSink : public vqr::view::RepaintSink, public vqr::view::RefreshRequester {
 public:
  void ScreenUpdated(int32_t, const vqr::platform::Rect&) override {}
  void ScreensChanged(int32_t) override {}
  void RequestFullRefresh() override {}
};

std::vector<uint8_t> Description(int32_t index, int16_t width, int16_t height, int32_t depth) {
  vqr::screen::ScreenRecord r;
  r.index = index;
  r.width = width;
  r.height = height;
  r.depth = depth;
  r.palette = vqr::screen::ShowingSidePalette();
  return vqr::screen::BuildScreenDescription(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vqr::screen::BlockCodec codec;
  NullSink sink;
  vqr::view::ScreenTable table(&codec, &sink, &sink, {});
  table.SetStarted(true);
  // Two small replicas: an odd width tests the last 4-bit column.
  table.HandleScreenMessage(Description(0, 61, 37, 8));
  table.HandleScreenMessage(Description(2, 8, 3, 16));
  if (size == 0) return 0;
  const std::span<const uint8_t> rest(data + 1, size - 1);
  const int32_t index = (data[0] >> 2) & 3;
  switch (data[0] & 3) {
    case 0:
      table.HandleScreenMessage(rest);
      break;
    case 1:
      if (const auto framed = vqr::screen::ZlibCompress(rest)) {
        table.HandleScreenMessage(
            vqr::screen::BuildScreenUpdate(vqr::screen::kCodecZlib, index, *framed));
      }
      break;
    case 2: {
      std::vector<uint8_t> framed(vqr::screen::BlockCodec::FramedBound(rest.size()));
      framed.resize(codec.BlockCompress(rest, framed));
      table.HandleScreenMessage(
          vqr::screen::BuildScreenUpdate(vqr::screen::kCodecBlock, index, framed));
      break;
    }
    default: {
      // A description whose size, index and depth come from the input, then its update.
      if (rest.size() < 6) break;
      const int16_t w = static_cast<int16_t>((rest[0] | rest[1] << 8) % 300);
      const int16_t h = static_cast<int16_t>((rest[2] | rest[3] << 8) % 300);
      const int32_t depths[] = {4, 8, 16, rest[5]};
      table.HandleScreenMessage(Description(rest[4] % 18, w, h, depths[rest[5] % 4]));
      if (const auto framed = vqr::screen::ZlibCompress(rest.subspan(6))) {
        table.HandleScreenMessage(
            vqr::screen::BuildScreenUpdate(vqr::screen::kCodecZlib, rest[4] % 18, *framed));
      }
      break;
    }
  }
  return 0;
}

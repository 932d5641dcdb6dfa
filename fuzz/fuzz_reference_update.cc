// Updates in the reference codec as a viewer and the recorder's standard form receive them. The
// first input byte chooses how the rest is used: as the framed data of a reference update; as the
// new content of an area (its place and size from the next bytes), compressed here against the
// replica's picture so that the decoder and the conversion see well-formed frames; or as the zstd
// frame behind a well-formed header, so that the decoder meets damaged frames with a prefix.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "app/le_bytes.h"
#include "recording/standard_form.h"
#include "screen/block_codec.h"
#include "screen/dib_buffer.h"
#include "screen/reference_codec.h"
#include "screen/screen_messages.h"
#include "screen/screen_record.h"
#include "screen/testing/described_screen.h"
#include "view/screen_table.h"

namespace {

constexpr int16_t kWidth = 61;
constexpr int16_t kHeight = 37;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vqr::screen;
  if (size < 1) return 0;
  vqr::view::IgnoringScreenSink sink;
  static BlockCodec codec;
  vqr::view::ScreenTable table(&codec, &sink, &sink, {});
  table.SetStarted(true);
  vqr::recording::StandardForm standard;
  const int32_t depths[] = {4, 8, 16, 8};
  const int32_t depth = depths[(data[0] >> 2) & 3];
  const std::vector<uint8_t> description =
      vqr::screen::testing::ScreenDescriptionMessage(0, kWidth, kHeight, depth);
  table.HandleScreenMessage(description);
  standard.Convert(description);
  std::span<const uint8_t> rest(data + 1, size - 1);
  std::vector<uint8_t> framed;
  switch (data[0] & 3) {
    case 0:
      framed.assign(rest.begin(), rest.end());
      break;
    case 1:
    case 2: {
      if (rest.size() < 4) return 0;
      const int32_t units_per_row = depth == 4 ? (kWidth + 1) / 2 : kWidth;
      const ReferenceArea area{rest[0] % units_per_row, rest[1] % kHeight,
                               1 + rest[2] % (units_per_row - rest[0] % units_per_row),
                               1 + rest[3] % (kHeight - rest[1] % kHeight)};
      rest = rest.subspan(4);
      DibBuffer black;
      DibBuffer picture;
      const int bits = depth;
      if (!black.Create(kWidth, kHeight, bits) || !picture.Create(kWidth, kHeight, bits)) return 0;
      const size_t n = std::min(rest.size(), picture.size());
      std::copy_n(rest.begin(), n, picture.bits());
      ReferenceEncoder encoder;
      encoder.Reset(depth);
      encoder.AddArea(black, picture, area);
      const std::optional<std::vector<uint8_t>> made = encoder.Finish();
      if (!made) return 0;
      framed = *made;
      if ((data[0] & 3) == 2) {
        // Keep the header, put the input's bytes where the frame was.
        const size_t head = kReferenceHeaderSize + kReferenceAreaSize;
        framed.resize(head);
        framed.insert(framed.end(), rest.begin(), rest.end());
      }
      break;
    }
    default:
      return 0;
  }
  const std::vector<uint8_t> message = BuildScreenUpdate(kCodecReference, 0, framed);
  table.HandleScreenMessage(message);
  standard.Convert(message);
  return 0;
}

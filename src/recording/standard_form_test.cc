#include "recording/standard_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/le_bytes.h"
#include "screen/reference_codec.h"
#include "screen/screen_messages.h"
#include "screen/testing/described_screen.h"
#include "screen/testing/synthetic_desktop.h"

namespace vqr::recording {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr int32_t kIndex = 2;
constexpr int16_t kWidth = 200;
constexpr int16_t kHeight = 120;

// An 8-bit picture from the generated desktop, shifted up by `scroll` rows.
screen::DibBuffer Picture(int32_t scroll) {
  const auto pixels = screen::SyntheticDesktop(kWidth, kHeight + scroll, 4);
  screen::DibBuffer b;
  EXPECT_TRUE(b.Create(kWidth, kHeight, 8));
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y + scroll) * kWidth + x];
      b.row(kHeight - 1 - y)[x] = static_cast<uint8_t>((p ^ p >> 8 ^ p >> 16) % 255);
    }
  }
  return b;
}

Bytes ReferenceUpdate(const screen::DibBuffer& from, const screen::DibBuffer& to) {
  screen::ReferenceEncoder encoder;
  encoder.Reset(8);
  encoder.AddArea(from, to, {0, 0, kWidth, kHeight});
  return screen::BuildScreenUpdate(screen::kCodecReference, kIndex, encoder.Finish().value());
}

// A recording of reference updates plays in a player that knows only the standard codecs, and
// shows the picture the viewer had.
TEST(StandardForm, ReferenceUpdatesAreRecordedAsStandardUpdatesThatPlayTheSame) {
  screen::DibBuffer black;
  ASSERT_TRUE(black.Create(kWidth, kHeight, 8));
  const screen::DibBuffer first = Picture(0);
  const screen::DibBuffer scrolled = Picture(16);
  const Bytes description = screen::testing::ScreenDescriptionMessage(kIndex, kWidth, kHeight, 8);
  const Bytes early = ReferenceUpdate(black, first);
  const Bytes update1 = ReferenceUpdate(black, first);
  const Bytes update2 = ReferenceUpdate(first, scrolled);

  StandardForm standard;
  // Before the recording's first picture there is nothing to apply it to: not recorded.
  EXPECT_FALSE(standard.Convert(early));
  std::vector<Bytes> recorded;
  for (const Bytes* m : {&description, &update1, &update2, &update2}) {
    if (auto r = standard.Convert(*m)) recorded.push_back(std::move(*r));
  }
  // The second copy of an update (one per viewer) does not apply again: recorded once.
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0], description);
  for (size_t i = 1; i < recorded.size(); ++i) {
    EXPECT_EQ(LoadLeI32(recorded[i].data() + 4), screen::kCodecZlib);
  }

  screen::BlockCodec codec;
  view::IgnoringScreenSink sink;
  view::ScreenTable player(&codec, &sink, &sink, {});
  player.SetStarted(true);
  for (const Bytes& m : recorded) player.HandleScreenMessage(m);
  std::lock_guard lock(player.viewer_lock());
  const screen::ScreenRecord* r = player.replica(kIndex);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(std::memcmp(r->current8.bits(), scrolled.bits(), scrolled.size()), 0);
}

}  // namespace
}  // namespace vqr::recording

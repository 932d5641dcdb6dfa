#include "view/viewer/replica_pixels.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "screen/palette_block.h"
#include "screen/testing/described_screen.h"
#include "view/shown_picture.h"

namespace vqr::view {
namespace {

// Every depth gives the same colours as the snapshot picture, for the whole replica and for an
// area, with random buffer contents.
TEST(ReplicaPixelsTest, EveryDepthMatchesTheSnapshotColours) {
  screen::ScreenRecord r;
  // 37 wide, odd, so that the 4-bit rows end in half a byte.
  screen::testing::DescribeScreen(&r, 0, 37, 11);
  ASSERT_TRUE(screen::CreateViewingScreenRecord(&r));
  std::mt19937 rng(5);
  for (screen::DibBuffer* b : {&r.current4, &r.current8, &r.current16}) {
    for (size_t i = 0; i < b->size(); ++i) b->bits()[i] = static_cast<uint8_t>(rng());
  }
  for (int32_t depth : {4, 8, 16}) {
    r.shown_depth = depth;
    const RgbImage want = ShownPictureToRgb(r);
    std::vector<uint32_t> got(static_cast<size_t>(r.width) * r.height, 0xDEADBEEF);
    CopyReplicaPixels(r, {0, 0, r.width, r.height},
                      {got.data(), r.width, r.height, static_cast<size_t>(r.width)});
    for (int32_t y = 0; y < r.height; ++y) {
      for (int32_t x = 0; x < r.width; ++x) {
        const uint8_t* c = &want.rgb[(static_cast<size_t>(y) * r.width + x) * 3];
        const uint32_t expected = uint32_t{c[0]} << 16 | uint32_t{c[1]} << 8 | c[2];
        ASSERT_EQ(got[y * r.width + x], expected) << "depth " << depth << " at " << x << "," << y;
      }
    }
    // An area writes only its own pixels, cut to the replica.
    std::vector<uint32_t> part(got.size(), 0);
    CopyReplicaPixels(r, {30, 8, 100, 100},
                      {part.data(), r.width, r.height, static_cast<size_t>(r.width)});
    for (int32_t y = 0; y < r.height; ++y) {
      for (int32_t x = 0; x < r.width; ++x) {
        const bool inside = x >= 30 && y >= 8;
        EXPECT_EQ(part[y * r.width + x], inside ? got[y * r.width + x] : 0u);
      }
    }
  }
}

}  // namespace
}  // namespace vqr::view

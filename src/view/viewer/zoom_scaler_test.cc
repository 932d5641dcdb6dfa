/*
 * Compares ScaleBilinear with a plain per-pixel computation on random pictures, checks that
 * recomputing only the ZoomedChangedArea reproduces a full rescale after a change, and checks the
 * area's clamping and the cutting of an oversized area.
 */
#include "view/viewer/zoom_scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace vqr::view {
namespace {

struct Picture {
  int32_t width;
  int32_t height;
  std::vector<uint32_t> pixels;
  // Rows are packed, so the stride equals the width.
  ConstPixelPlane plane() const {
    return {pixels.data(), width, height, static_cast<size_t>(width)};
  }
  PixelPlane plane() { return {pixels.data(), width, height, static_cast<size_t>(width)}; }
};

Picture RandomPicture(int32_t w, int32_t h, uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<uint32_t>(static_cast<size_t>(w) * h)};
  // Masked to 24 bits so that the top byte is zero, as ScaleBilinear writes it.
  for (uint32_t& v : p.pixels) v = rng() & 0xFFFFFF;
  return p;
}

// The scaling written out the plain way: interpolate along the row, then between the rows. A
// channel whose exact value lies on a rounding tie (x.5 within floating-point noise) may round
// either way; its bit is set in `ties` (one bit per channel: blue 1, green 2, red 4).
uint32_t Expected(const Picture& s, int32_t dw, int32_t dh, int32_t j, int32_t i,
                  int* ties = nullptr) {
  // Uses the same source positions as ScaleBilinear: the column uses j + 1 and the row uses i.
  const double u = (j + 1.0) * s.width / dw;
  const double v = static_cast<double>(i) * s.height / dh;
  auto at = [&](double c, int32_t n) { return std::min(static_cast<int32_t>(c), n - 1); };
  const int32_t x0 = at(std::floor(u), s.width);
  const int32_t y0 = at(std::floor(v), s.height);
  const int32_t x1 = std::min(x0 + 1, s.width - 1);
  const int32_t y1 = std::min(y0 + 1, s.height - 1);
  const double fx = u - std::floor(u);
  const double fy = v - std::floor(v);
  uint32_t out = 0;
  if (ties) *ties = 0;
  for (int shift : {0, 8, 16}) {
    auto c = [&](int32_t x, int32_t y) {
      return static_cast<double>((s.pixels[static_cast<size_t>(y) * s.width + x] >> shift) & 0xFF);
    };
    const double top = c(x0, y0) + (c(x1, y0) - c(x0, y0)) * fx;
    const double bottom = c(x0, y1) + (c(x1, y1) - c(x0, y1)) * fx;
    const double value = (top + (bottom - top) * fy) * 0.99;
    // A tie is a value within 1e-9 of x.5, where the same products summed in another order may
    // round the other way.
    if (ties && std::fabs(value - std::floor(value) - 0.5) < 1e-9) *ties |= 1 << (shift / 8);
    out |= static_cast<uint32_t>(std::lround(value)) << shift;
  }
  return out;
}

// Equal, or different by one only in channels on a rounding tie.
bool SameOrTie(uint32_t got, uint32_t want, int ties) {
  for (int k = 0; k < 3; ++k) {
    const int a = (got >> (8 * k)) & 0xFF;
    const int b = (want >> (8 * k)) & 0xFF;
    if (a != b && !((ties >> k) & 1 && std::abs(a - b) == 1)) return false;
  }
  return true;
}

TEST(ZoomScalerTest, MatchesTheDirectComputation) {
  struct Case {
    int32_t sw, sh, dw, dh;
  };
  const uint32_t seed = 20261213;
  // The seed is printed so a failure can be rerun on the same pictures.
  std::printf("seed %u\n", seed);
  for (const Case c :
       {Case{1280, 1024, 798, 598}, Case{64, 48, 200, 130}, Case{7, 5, 7, 5}, Case{1, 1, 3, 2}}) {
    const Picture src = RandomPicture(c.sw, c.sh, seed);
    // Prefilled with 0xABCDEF, so a pixel the scaler skipped would most likely mismatch.
    Picture dst{c.dw, c.dh, std::vector<uint32_t>(static_cast<size_t>(c.dw) * c.dh, 0xABCDEF)};
    ScaleBilinear(src.plane(), dst.plane(), {0, 0, c.dw, c.dh});
    int mismatches = 0;
    for (int32_t i = 0; i < c.dh; ++i) {
      for (int32_t j = 0; j < c.dw; ++j) {
        int ties = 0;
        const uint32_t want = Expected(src, c.dw, c.dh, j, i, &ties);
        const uint32_t got = dst.pixels[static_cast<size_t>(i) * c.dw + j];
        // Every mismatch is counted, but only the first five per case are reported.
        if (!SameOrTie(got, want, ties) && ++mismatches <= 5) {
          ADD_FAILURE() << c.sw << "x" << c.sh << "->" << c.dw << "x" << c.dh << " at " << j << ","
                        << i << ": " << std::hex << got << " != " << want;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ZoomScalerTest, RescalingTheWidenedChangedAreaEqualsAFullRescale) {
  Picture src = RandomPicture(640, 480, 7);
  Picture partial{300, 200, std::vector<uint32_t>(300 * 200)};
  ScaleBilinear(src.plane(), partial.plane(), {0, 0, 300, 200});
  // Change a small block, then recompute only what the changed area says.
  const platform::Rect changed{200, 100, 213, 109};
  for (int32_t y = changed.top; y < changed.bottom; ++y) {
    for (int32_t x = changed.left; x < changed.right; ++x) src.pixels[y * 640 + x] = 0xFFFFFF;
  }
  // 200, 100, 213 and 109 scale by 300/640 and 200/480 to 93, 41, 99 and 45, then widen by 3.
  const platform::Rect area = ZoomedChangedArea(changed, {640, 480}, {300, 200});
  EXPECT_EQ(area, (platform::Rect{90, 38, 102, 48}));
  ScaleBilinear(src.plane(), partial.plane(), area);
  Picture full{300, 200, std::vector<uint32_t>(300 * 200)};
  ScaleBilinear(src.plane(), full.plane(), {0, 0, 300, 200});
  // Equality shows that the widened area covers every destination pixel whose taps reach the
  // changed block.
  EXPECT_EQ(partial.pixels, full.pixels);
}

TEST(ZoomScalerTest, ChangedAreaIsClampedAndEmptyStaysEmpty) {
  // 10 of 100 scaled to 50 is 5, plus 3 gives 8; the left and top go to -3 and are clamped to 0.
  EXPECT_EQ(ZoomedChangedArea({0, 0, 10, 10}, {100, 100}, {50, 50}), (platform::Rect{0, 0, 8, 8}));
  // 90 and 100 scale to 45 and 50; 45 - 3 gives 42, and 50 + 3 is clamped to 50.
  EXPECT_EQ(ZoomedChangedArea({90, 90, 100, 100}, {100, 100}, {50, 50}),
            (platform::Rect{42, 42, 50, 50}));
  EXPECT_EQ(ZoomedChangedArea({5, 5, 5, 9}, {100, 100}, {50, 50}), (platform::Rect{}));
  // An area outside the picture does not write outside it.
  Picture src = RandomPicture(4, 4, 1);
  Picture dst{2, 2, std::vector<uint32_t>(4, 1)};
  // The destination vector holds exactly four pixels, so the area must be cut to 2x2 to stay
  // inside it.
  ScaleBilinear(src.plane(), dst.plane(), {-5, -5, 100, 100});
  // Index 3 is the pixel at column 1, row 1.
  EXPECT_EQ(dst.pixels[3], Expected(src, 2, 2, 1, 1));
}

}  // namespace
}  // namespace vqr::view

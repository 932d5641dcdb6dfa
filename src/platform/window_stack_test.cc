/*
 * Checks VisibleAreas against a pixel painter over random stacks of shaped windows, and
 * SubtractRect against hand-worked cases. The painter draws the bottom window first so higher ones
 * overwrite it. The visible areas are then painted back, marking pixels claimed twice or never.
 * The two pictures must be equal.
 */
#include "platform/window_stack.h"

#include <gtest/gtest.h>

#include <random>

namespace vqr::platform {
namespace {

constexpr int kSize = 64;

// Which window (index, topmost first) shows at each pixel of a kSize x kSize screen; -1 for none.
using Owners = std::vector<int>;

// Goes from the last (bottom) window to index 0, so the topmost paints last and wins. Painting is
// clipped to the screen.
Owners PaintTopFirst(const std::vector<std::vector<Rect>>& shapes) {
  Owners owner(kSize * kSize, -1);
  for (int i = static_cast<int>(shapes.size()) - 1; i >= 0; --i) {
    for (const Rect& r : shapes[static_cast<size_t>(i)]) {
      for (int y = std::max(r.top, 0); y < std::min(r.bottom, kSize); ++y) {
        for (int x = std::max(r.left, 0); x < std::min(r.right, kSize); ++x)
          owner[y * kSize + x] = i;
      }
    }
  }
  return owner;
}

// The same picture from the visible areas; a pixel claimed twice is marked -2.
Owners FromVisible(const std::vector<std::vector<Rect>>& visible,
                   const std::vector<Rect>& uncovered) {
  // -3 means never claimed. It stays in the picture and fails the comparison, as does -2, so both
  // gaps and overlaps are caught.
  Owners owner(kSize * kSize, -3);
  auto claim = [&owner](const Rect& r, int who) {
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        int& o = owner[y * kSize + x];
        o = o == -3 ? who : -2;
      }
    }
  };
  for (size_t i = 0; i < visible.size(); ++i) {
    for (const Rect& r : visible[i]) claim(r, static_cast<int>(i));
  }
  for (const Rect& r : uncovered) claim(r, -1);
  return owner;
}

TEST(WindowStackTest, VisibleAreasMatchAPaintedScreen) {
  const uint32_t seed = 20261213;
  std::mt19937 random(seed);
  // Coordinates reach 8 past each edge so shapes leave the screen and clipping is exercised. A
  // count of 0 covers an empty stack.
  std::uniform_int_distribution<int> coordinate(-8, kSize + 8);
  std::uniform_int_distribution<int> count(0, 12);
  std::uniform_int_distribution<int> pieces(1, 3);
  for (int round = 0; round < 300; ++round) {
    std::vector<std::vector<Rect>> shapes(static_cast<size_t>(count(random)));
    for (auto& shape : shapes) {
      // A shaped window: pieces that do not overlap, cut from one box.
      int a = coordinate(random), b = coordinate(random), c = coordinate(random),
          d = coordinate(random);
      const Rect box{std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d)};
      const int n = pieces(random);
      // E.g. height 10 in 3 pieces: step 3, bands 0-3, 3-6 and 6-10, with the last band taking the
      // remainder. Each band is inset k more on both sides, so the shape is not a single
      // rectangle.
      const int step = std::max(1, (box.bottom - box.top) / n);
      for (int k = 0; k < n; ++k) {
        const int top = box.top + k * step;
        const int bottom = k == n - 1 ? box.bottom : top + step;
        if (top < bottom) shape.push_back({box.left + k, top, box.right - k, bottom});
      }
    }
    std::vector<std::vector<Rect>> visible;
    std::vector<Rect> uncovered;
    VisibleAreas(shapes, {0, 0, kSize, kSize}, &visible, &uncovered);
    ASSERT_EQ(visible.size(), shapes.size());
    // The fixed seed makes any failing round reproducible from the printed round number.
    ASSERT_EQ(FromVisible(visible, uncovered), PaintTopFirst(shapes))
        << "seed " << seed << ", round " << round;
  }
}

TEST(WindowStackTest, SubtractRectCases) {
  struct Case {
    const char* name;
    Rect cut;
    int pieces;  // how many rectangles remain of the 10 x 10 box at (10, 10)
    int area;
  };
  // E.g. corner: the top band (10, 10, 20, 15) of 50 and the left part (10, 15, 15, 20) of 25. For
  // touching edge, the cut starts at 20, the box's exclusive right edge, so nothing is removed.
  const Case cases[] = {
      {"apart", {30, 30, 40, 40}, 1, 100}, {"touching edge", {20, 10, 30, 20}, 1, 100},
      {"whole", {0, 0, 40, 40}, 0, 0},     {"middle hole", {12, 12, 18, 18}, 4, 64},
      {"top band", {0, 0, 40, 15}, 1, 50}, {"corner", {15, 15, 40, 40}, 2, 75},
  };
  for (const Case& c : cases) {
    std::vector<Rect> pieces{{10, 10, 20, 20}};
    std::vector<Rect> scratch;
    SubtractRect(c.cut, &pieces, &scratch);
    int area = 0;
    for (const Rect& r : pieces) area += (r.right - r.left) * (r.bottom - r.top);
    EXPECT_EQ(static_cast<int>(pieces.size()), c.pieces) << c.name;
    EXPECT_EQ(area, c.area) << c.name;
  }
}

}  // namespace
}  // namespace vqr::platform

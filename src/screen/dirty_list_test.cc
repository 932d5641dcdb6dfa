/*
 * Tests DirtyList through its public methods. The parameterized cases Reset an area, add screen
 * rectangles in order and compare Rects with the expected list in list order. The plain tests
 * cover the 64-rectangle limit, cutting into strips, and Contains.
 */
#include "screen/dirty_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace vqr::screen {
namespace {

struct AddCase {
  const char* name;
  int32_t width, height, origin_x, origin_y;
  std::vector<Rect> adds;  // screen coordinates
  std::vector<Rect> expected;
};

class DirtyListAdd : public ::testing::TestWithParam<AddCase> {};

TEST_P(DirtyListAdd, AlignsClampsAndMerges) {
  const AddCase& c = GetParam();
  DirtyList list;
  list.Reset(c.width, c.height, c.origin_x, c.origin_y);
  for (const Rect& r : c.adds) list.AddDirtyRect(r);
  EXPECT_EQ(list.Rects(), c.expected);
}

// Worked cases. OriginIsSubtracted moves (-100,50,-99,51) by 1280 to (1180,50,1181,51), which
// aligns to (1180,48,1184,52). In MergeCascadesThroughTheList the first two adds give (0,0,4,4)
// and (20,0,24,4). The third add, aligned to (0,0,24,4), merges with the first into (0,0,28,8),
// and then with the second into (0,0,32,12).
INSTANTIATE_TEST_SUITE_P(
    Cases, DirtyListAdd,
    ::testing::Values(
        AddCase{"AlignedToFour", 100, 100, 0, 0, {{5, 5, 6, 6}}, {{4, 4, 8, 8}}},
        // The second aligns to (4,4,12,12), overlaps, and the union is aligned once more.
        AddCase{"OverlapMergesAndWidens",
                100,
                100,
                0,
                0,
                {{5, 5, 6, 6}, {7, 7, 9, 9}},
                {{4, 4, 16, 16}}},
        AddCase{"TouchingStaysApart",
                100,
                100,
                0,
                0,
                {{4, 0, 7, 3}, {8, 0, 11, 3}},
                {{4, 0, 8, 4}, {8, 0, 12, 4}}},
        AddCase{"RightOfAreaClampsOntoLastColumns",
                100,
                100,
                0,
                0,
                {{150, 10, 160, 12}},
                {{96, 8, 99, 16}}},
        AddCase{"ReversedIsSwapped", 100, 100, 0, 0, {{9, 9, 5, 5}}, {{4, 4, 12, 12}}},
        AddCase{"LeftOfAreaClampsOntoFirstColumns",
                100,
                100,
                0,
                0,
                {{-50, -50, -10, -10}},
                {{0, 0, 4, 4}}},
        // The union with the first is aligned again, then overlaps the second, and so on.
        AddCase{"MergeCascadesThroughTheList",
                100,
                100,
                0,
                0,
                {{0, 0, 2, 2}, {20, 0, 22, 2}, {2, 0, 21, 2}},
                {{0, 0, 32, 12}}},
        AddCase{"OriginIsSubtracted",
                2560,
                100,
                -1280,
                0,
                {{-100, 50, -99, 51}},
                {{1180, 48, 1184, 52}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each aligned rectangle is 12 wide and they lie 100 apart, so none merge and the list reaches
// exactly 64. The 65th overlaps none of them but still hits the limit.
TEST(DirtyList, SixtyFifthRectangleMarksEverything) {
  DirtyList list;
  list.Reset(1000, 1000, 0, 0);
  for (int i = 0; i < 64; ++i) {
    const int32_t x = (i % 8) * 100;
    const int32_t y = (i / 8) * 100;
    list.AddDirtyRect({x, y, x + 10, y + 10});
  }
  ASSERT_EQ(list.Rects().size(), 64u);
  list.AddDirtyRect({950, 950, 960, 960});
  EXPECT_EQ(list.Rects(), (std::vector<Rect>{{0, 0, 999, 999}}));
}

// The whole area is a single rectangle 1920 wide, so TakeStrips cuts it into strips of 85 rows.
TEST(DirtyList, FullWidthSplitsIntoStripsOfBoundedArea) {
  DirtyList list;
  list.Reset(1920, 1080, 0, 0);
  list.MarkAllDirty();
  list.AddDirtyRect({-10, -10, -5, -5});  // overlaps: the union is the whole screen again
  const std::vector<Rect> strips = list.TakeStrips();
  ASSERT_EQ(strips.size(), 13u);  // 12 strips of 85 rows, then 60
  for (size_t i = 0; i < 12; ++i) {
    EXPECT_EQ(strips[i], (Rect{0, int32_t(85 * i), 1919, int32_t(85 * i + 84)}));
  }
  EXPECT_EQ(strips[12], (Rect{0, 1020, 1919, 1079}));
  EXPECT_TRUE(list.empty());
}

// The first add aligns to (0,0,1279,304), which is cut at rows 127, 255 and 304. The second
// becomes (600,600,604,604), five wide and a single strip, returned after all strips of the first
// rectangle.
TEST(DirtyList, StripsKeepListOrderAndContainsIsExclusive) {
  DirtyList list;
  list.Reset(1280, 1024, 0, 0);
  list.AddDirtyRect({0, 0, 1278, 300});  // 1280 wide: strips of 128 rows
  list.AddDirtyRect({600, 600, 602, 602});
  EXPECT_TRUE(list.Contains(600, 600));
  EXPECT_FALSE(list.Contains(608, 600));  // right edge is exclusive
  const auto strips = list.TakeStrips();
  ASSERT_EQ(strips.size(), 4u);
  EXPECT_EQ(strips[0], (Rect{0, 0, 1279, 127}));
  EXPECT_EQ(strips[2], (Rect{0, 256, 1279, 304}));
  EXPECT_EQ(strips[3], (Rect{600, 600, 604, 604}));
}

}  // namespace
}  // namespace vqr::screen

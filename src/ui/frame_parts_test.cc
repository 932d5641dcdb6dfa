/*
 * Checks FrameHitTest on a 200 x 100 window in four styles. The cases sit at the boundaries: the
 * last pixel of each border, the edge rows of the title, and both ends of every button's range of
 * r = width - x.
 */
#include "ui/frame_parts.h"

#include <gtest/gtest.h>

namespace vqr::ui {
namespace {

TEST(FrameHitTest, PartsOfA200By100Window) {
  // The fields are given in order: caption, sizable, maximise_box, minimise_box.
  const FrameStyle full{true, true, true, true};
  // Without sizing there are no borders, so the corners and the top rows fall to the title tests:
  // (0, 0) is the system menu and (100, 3) is the caption.
  const FrameStyle fixed{true, false, false, false};
  const FrameStyle close_and_min{true, false, false, true};
  // Without a caption every inside point is client, even though sizing and both boxes are set.
  const FrameStyle no_caption{false, true, true, true};
  struct Case {
    FrameStyle style;
    int x, y;
    int expected;
  } cases[] = {
      {full, -1, 10, kHitNowhere},
      {full, 200, 10, kHitNowhere},
      {full, 10, 100, kHitNowhere},
      {full, 0, 0, kHitTopLeft},
      {full, 5, 5, kHitTopLeft},
      {full, 5, 6, kHitLeft},
      {full, 5, 94, kHitLeft},
      {full, 5, 95, kHitBottomLeft},
      {full, 195, 5, kHitTopRight},
      {full, 194, 5, kHitTop},
      {full, 195, 50, kHitRight},
      {full, 199, 99, kHitBottomRight},
      {full, 100, 5, kHitTop},
      {full, 100, 95, kHitBottom},
      {full, 100, 26, kHitClient},
      {full, 100, 25, kHitCaption},
      {full, 31, 10, kHitSystemMenu},
      {full, 32, 10, kHitCaption},
      {full, 194, 10, kHitCloseButton},  // r = 6
      {full, 176, 10, kHitCloseButton},  // r = 24
      {full, 175, 10, kHitMaximiseButton},
      {full, 157, 10, kHitMaximiseButton},  // r = 43: maximise wins the overlap
      {full, 156, 10, kHitMinimiseButton},
      {full, 139, 10, kHitMinimiseButton},  // r = 61
      {full, 138, 10, kHitCaption},
      {fixed, 100, 3, kHitCaption},  // no top border without sizing
      {fixed, 0, 0, kHitSystemMenu},
      {fixed, 0, 50, kHitClient},
      {fixed, 199, 99, kHitClient},
      {fixed, 195, 10, kHitCaption},  // r = 5: right of the close button
      {fixed, 165, 10, kHitCaption},  // no maximise button
      {fixed, 150, 10, kHitCaption},
      {close_and_min, 165, 10, kHitCaption},  // r = 35 belongs to no button
      {close_and_min, 150, 10, kHitMinimiseButton},
      {no_caption, 0, 0, kHitClient},
      {no_caption, 199, 99, kHitClient},
      {no_caption, -1, 0, kHitNowhere},
  };
  for (const Case& c : cases) {
    // A failing case is reported by its coordinates.
    EXPECT_EQ(FrameHitTest(c.x, c.y, 200, 100, c.style), c.expected) << c.x << "," << c.y;
  }
}

}  // namespace
}  // namespace vqr::ui

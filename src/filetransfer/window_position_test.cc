/*
 * Checks the 16-byte encoding and its refusals, clipping against a 1024x768 screen, and the
 * 31-character cut of the value name.
 */
#include "filetransfer/window_position.h"

#include <gtest/gtest.h>

namespace vqr::filetransfer {
namespace {

TEST(WindowPositionTest, RectanglesTravelAsSixteenBytesAndShortOrEmptyOnesAreIgnored) {
  const WindowRect rect{-20, 30, 620, 380};
  const std::string value = EncodeWindowPosition(rect);
  EXPECT_EQ(value.size(), 16u);
  EXPECT_EQ(DecodeWindowPosition(value), rect);
  EXPECT_EQ(DecodeWindowPosition(value + std::string(16, '\0')), rect);  // the relay's 32 bytes
  EXPECT_FALSE(DecodeWindowPosition(value.substr(0, 15)));
  EXPECT_FALSE(DecodeWindowPosition(std::string(32, '\0')));  // never stored: left == right
  // Left 600 lies to the right of right 10, so the rectangle is refused even though it encodes.
  EXPECT_FALSE(DecodeWindowPosition(EncodeWindowPosition({600, 0, 10, 300})));
}

TEST(WindowPositionTest, ARectanglePartlyOffTheScreenIsClipped) {
  const WindowRect screen{0, 0, 1024, 768};
  const struct {
    WindowRect rect;
    std::optional<WindowRect> clipped;
  } cases[] = {
      {{10, 20, 610, 370}, WindowRect{10, 20, 610, 370}},
      {{-100, 500, 500, 850}, WindowRect{0, 500, 500, 768}},
      {{900, -10, 1500, 340}, WindowRect{900, 0, 1024, 340}},
      {{2000, 0, 2600, 350}, std::nullopt},
  };
  // The left edge is streamed on failure to show which case broke.
  for (const auto& c : cases) EXPECT_EQ(ClipToScreen(c.rect, screen), c.clipped) << c.rect.left;
}

TEST(WindowPositionTest, TheNameIsCutToThirtyOneCharacters) {
  EXPECT_EQ(WindowPositionName("desk", 1024), "desk1024_FILETRANSPOS");
  // Name, width and suffix come to 42 characters, and the first 31 remain.
  EXPECT_EQ(WindowPositionName("a-very-long-computer-name", 1920),
            "a-very-long-computer-name1920_F");
}

}  // namespace
}  // namespace vqr::filetransfer

/*
 * Checks ChooseScreens' buttons, selector flag and its rule of keeping the shown screen or falling
 * back to the first present one. Also covers the once-only first-paint refresh, when dropped files
 * are accepted, and how paths are joined.
 */
#include "view/viewer/screen_choice.h"

#include <gtest/gtest.h>

namespace vqr::view {
namespace {

TEST(ScreenChoiceTest, ButtonsSelectorAndSelection) {
  auto names = [](int32_t index) -> std::optional<std::string> {
    if (index == 4) return std::nullopt;  // not (yet) in the participant list
    return "user" + std::to_string(index);
  };
  // Index 0 is dropped, which leaves one button and so no selector; -1 is not present, so the
  // first kept index, 2, is shown.
  ScreenChoice one = ChooseScreens({0, 2}, names, false, -1);
  EXPECT_EQ(one.buttons, (std::vector<ScreenButton>{{2, "user2"}}));
  EXPECT_FALSE(one.show_selector);
  EXPECT_EQ(one.shown_screen, 2);

  // Screen 4 has no name, so it gets no button; 5 is present and stays shown.
  ScreenChoice three = ChooseScreens({2, 4, 5}, names, false, 5);
  EXPECT_EQ(three.buttons, (std::vector<ScreenButton>{{2, "user2"}, {5, "user5"}}));
  EXPECT_TRUE(three.show_selector);
  EXPECT_EQ(three.shown_screen, 5) << "the shown screen stays";

  // The shown screen was closed: the first present one; a nameless one counts as present.
  EXPECT_EQ(ChooseScreens({4, 5}, names, false, 2).shown_screen, 4);
  // With nothing present the shown screen becomes -1.
  EXPECT_EQ(ChooseScreens({}, names, false, 2).shown_screen, -1);
  // During playback the names are not used: every button reads "Playback".
  ScreenChoice playback = ChooseScreens({1, 3}, names, true, 1);
  EXPECT_EQ(playback.buttons, (std::vector<ScreenButton>{{1, "Playback"}, {3, "Playback"}}));
}

TEST(ScreenChoiceTest, FirstPaintRefreshAndDroppedFiles) {
  FirstPaintRefresh three;
  EXPECT_TRUE(three.OnPaint(3));
  EXPECT_FALSE(three.OnPaint(3));
  FirstPaintRefresh two;
  EXPECT_FALSE(two.OnPaint(2));
  // False although 5 > 2, because this object already painted once.
  EXPECT_FALSE(two.OnPaint(5)) << "only the first paint counts";

  EXPECT_TRUE(AcceptsDroppedFiles(false, 2));
  EXPECT_FALSE(AcceptsDroppedFiles(false, 3));
  EXPECT_FALSE(AcceptsDroppedFiles(true, 2));
  // "/bad;name" is left out, and each kept path ends in ';'.
  EXPECT_EQ(JoinDroppedPaths({"/home/a/x.txt", "/tmp/y", "/bad;name"}), "/home/a/x.txt;/tmp/y;");
}

}  // namespace
}  // namespace vqr::view

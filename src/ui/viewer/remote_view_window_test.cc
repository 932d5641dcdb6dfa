/*
 * Drives a RemoteViewWindow over a 640 x 480 16-bit screen filled with red and one stored view
 * report. It checks the scaled thumbnail, the legend and its outline, the depth caption, and that
 * both buttons act only for the session master. The depth link imitates an accessor that takes the
 * screen lock itself and records whether it was called while Refresh held that lock.
 */
#include "ui/viewer/remote_view_window.h"

#include <gtest/gtest.h>

#include <QPushButton>

#include "screen/palette_block.h"
#include "screen/testing/described_screen.h"
#include "ui/testing/qt_test_app.h"
#include "view/viewer/view_info.h"

namespace vqr::ui {
namespace {

// Records the bytes of each sent view message so the test can decode them afterwards.
struct Messages : view::ViewMessageSender {
  bool SendViewMessage(std::span<const uint8_t> m) override {
    sent.emplace_back(m.begin(), m.end());
    return true;
  }
  std::vector<std::vector<uint8_t>> sent;
};

TEST(RemoteViewWindowTest, ThumbnailLegendAndMasterOnlyButtons) {
  TestApplication();
  std::mutex screen_lock;
  screen::ScreenRecord r;
  screen::testing::DescribeScreen(&r, 0, 640, 480, 16);
  ASSERT_TRUE(screen::CreateViewingScreenRecord(&r));
  // The 16-bit picture pure red (5-bit red 31).
  for (int32_t y = 0; y < r.height; ++y) {
    uint8_t* row = r.current16.row(y);
    for (int32_t x = 0; x < r.width; ++x) row[2 * x] = 0x00, row[2 * x + 1] = 0x7C;
  }
  view::ViewInfoTable infos;
  infos.Store({4, 1, false, true, {0, 0, 320, 240}});
  Messages messages;
  bool master = false;
  int32_t depth = 16;
  bool depth_asked_under_lock = false;
  std::vector<int32_t> depths;
  RemoteViewWindow window({.screen_lock = &screen_lock,
                           .screen = &r,
                           // Like the capture's accessor, it takes the screen lock itself.
                           .depth =
                               [&] {
                                 // try_lock fails when the lock is already held by Refresh, which
                                 // is the case this test must never see.
                                 if (!screen_lock.try_lock()) {
                                   depth_asked_under_lock = true;
                                   return depth;
                                 }
                                 screen_lock.unlock();
                                 return depth;
                               },
                           .set_depth = [&](int32_t d) { depths.push_back(d); },
                           .view_infos = &infos,
                           .view_messages = &messages,
                           .is_session_master = [&] { return master; },
                           .own_participant_id = [] { return 1; },
                           .participant_name = [](int32_t p) { return "P" + std::to_string(p); }});
  // The constructor's first Refresh has already filled these: 640 x 480 scales to 320 x 240.
  EXPECT_EQ(window.thumbnail().size(), QSize(320, 240));
  EXPECT_EQ(window.thumbnail().pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
  ASSERT_EQ(window.legend().size(), 1u);
  EXPECT_EQ(window.legend()[0].text, "P4 HIRES");
  // The viewer's 320 x 240 area at (0, 0) on the 640 x 480 screen halves to 160 x 120 in the
  // thumbnail.
  EXPECT_EQ(window.legend()[0].outline, (platform::Rect{0, 0, 160, 120}));
  EXPECT_EQ(window.colour_button()->text(), QStringLiteral("65K Colors"));
  EXPECT_FALSE(depth_asked_under_lock);

  // Not the master: the buttons are disabled and do nothing.
  EXPECT_FALSE(window.force_button()->isEnabled());
  // With master false, both calls return early, so nothing is sent and set_depth is never called.
  window.ToggleForcedZoom();
  window.ChooseDepth(4);
  EXPECT_TRUE(messages.sent.empty());
  EXPECT_TRUE(depths.empty());

  master = true;
  // Refresh rereads the master link and enables the buttons.
  window.Refresh();
  EXPECT_TRUE(window.force_button()->isEnabled());
  // The first press forces zoom, so the button offers scroll; the second forces scroll and offers
  // zoom. Each press sends one message.
  window.ToggleForcedZoom();
  EXPECT_EQ(window.force_button()->text(), QStringLiteral("Set Scroll  "));
  window.ToggleForcedZoom();
  EXPECT_EQ(window.force_button()->text(), QStringLiteral("Set Zoom"));
  ASSERT_EQ(messages.sent.size(), 2u);
  EXPECT_EQ(view::DecodeViewMessage(messages.sent[0]),
            (std::variant<view::ViewInfo, view::ForceViewMode>(
                view::ForceViewMode{view::ForcedMode::kZoom})));
  EXPECT_EQ(view::DecodeViewMessage(messages.sent[1]),
            (std::variant<view::ViewInfo, view::ForceViewMode>(
                view::ForceViewMode{view::ForcedMode::kScroll})));
  // Passes 4 to set_depth and shows "16 Colors" immediately.
  window.ChooseDepth(4);
  EXPECT_EQ(depths, std::vector<int32_t>{4});
  EXPECT_EQ(window.colour_button()->text(), QStringLiteral("16 Colors"));
}

}  // namespace
}  // namespace vqr::ui

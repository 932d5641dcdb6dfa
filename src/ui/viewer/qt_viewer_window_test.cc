#include "ui/viewer/qt_viewer_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <atomic>
#include <thread>

#include "screen/palette_block.h"
#include "screen/screen_messages.h"
#include "screen/testing/described_screen.h"
#include "ui/testing/qt_test_app.h"
#include "ui/viewer/viewer_window.h"

namespace vqr::ui {
namespace {

struct NoRefresh : view::RefreshRequester {
  void RequestFullRefresh() override {}
};

std::string Description(int32_t index, int16_t width, int16_t height) {
  const auto bytes = screen::testing::ScreenDescriptionMessage(index, width, height);
  return std::string(bytes.begin(), bytes.end());
}

// Runs `fn` on a thread of its own, as the program's control thread does, while this (Qt) thread
// keeps the event loop going.
void OnControlThread(const std::function<void()>& fn) {
  std::atomic<bool> done{false};
  std::thread control([&] {
    fn();
    done = true;
  });
  while (!done) QApplication::processEvents(QEventLoop::AllEvents, 10);
  control.join();
}

TEST(QtViewerWindowTest, OpensOnTheQtThreadShowsReplicasAndCloses) {
  TestApplication();
  NoRefresh refresher;
  view::viewing::ScreenViewing viewing(refresher, {});
  QtViewerWindow viewer(viewing, ViewerLinks{});

  // Before the viewer starts, descriptions are kept but nothing shows them.
  viewing.HandleMessage(Description(3, 640, 480), 3);
  bool started = false;
  OnControlThread([&] { started = viewer.StartViewer(); });
  ASSERT_TRUE(started);
  ASSERT_NE(viewer.window(), nullptr);
  EXPECT_EQ(viewer.window()->thread(), QApplication::instance()->thread());
  EXPECT_EQ(viewer.window()->shown_screen(), 3) << "a replica kept from before shows at once";
  EXPECT_TRUE(viewer.window()->isVisible());

  // A screen arriving while it is open is selected.
  viewing.HandleMessage(Description(5, 800, 600), 5);
  QApplication::processEvents();
  EXPECT_EQ(viewer.window()->shown_screen(), 5);
  EXPECT_EQ(viewer.window()->geometry().remote(), (view::Size{800, 600}));

  // Reception ticks and forced modes come through the sinks from any thread.
  const auto zoom = view::EncodeForceViewMode(view::ForcedMode::kZoom);
  std::thread([&] {
    viewer.view_info_sink().HandleMessage(
        std::string_view(reinterpret_cast<const char*>(zoom.data()), zoom.size()), 1);
    viewer.reception_sink().HandleMessage({}, 1);
  }).join();
  QApplication::processEvents();
  EXPECT_EQ(viewer.window()->geometry().mode(), view::ViewMode::kZoom);

  OnControlThread([&] { viewer.CloseViewer(); });
  EXPECT_EQ(viewer.window(), nullptr);
  // Closed: the reception tick drops quietly; view information is still kept for the showing
  // side's remote view.
  viewer.reception_sink().HandleMessage({}, 1);
  const auto info = view::EncodeViewInfo({4, 3, false, true, {0, 0, 640, 480}});
  viewer.view_info_sink().HandleMessage(
      std::string_view(reinterpret_cast<const char*>(info.data()), info.size()), 4);
  ASSERT_TRUE(viewer.view_infos().Get(4));
  EXPECT_TRUE(viewer.view_infos().Get(4)->high_colour);
  viewing.HandleMessage(Description(6, 320, 200), 6);
  QApplication::processEvents();
}

}  // namespace
}  // namespace vqr::ui

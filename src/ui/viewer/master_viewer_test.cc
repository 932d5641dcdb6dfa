/*
 * Tests RunMasterViewer ending because keep_running fails: it should return 1 after exactly three
 * polls, report the caller's handle to on_handle and then nullptr, and forward a screen change to
 * the extra listener.
 */
#include "ui/viewer/master_viewer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <string>

#include "screen/palette_block.h"
#include "screen/screen_messages.h"
#include "screen/testing/described_screen.h"
#include "ui/testing/qt_test_app.h"
#include "ui/viewer/viewer_handle.h"

namespace vqr::ui {
namespace {

// Acts both as the frame buffer's refresh requester and as its extra listener, and records only
// the screens chosen in screen changes.
struct Recorder : view::RepaintSink, view::RefreshRequester {
  void ScreenUpdated(int32_t, const platform::Rect&) override {}
  void ScreensChanged(int32_t selected) override { changes.push_back(selected); }
  void RequestFullRefresh() override {}
  std::vector<int32_t> changes;
};

TEST(MasterViewerTest, RunsUntilTheSessionEndsAndKeepsTheOtherListener) {
  TestApplication();
  Recorder other;
  view::viewing::ScreenViewing viewing(other, {});
  const auto description = screen::testing::ScreenDescriptionMessage(3, 640, 480);

  int polls = 0;
  std::vector<ViewerHandle*> handles;
  ViewerHandle handle;
  MasterViewerOptions options;
  options.viewing = &viewing;
  options.handle = &handle;
  options.also_notify = &other;
  options.on_handle = [&](ViewerHandle* h) {
    handles.push_back(h);
    if (h != nullptr) {
      // A description fed in once the handle is open makes the frame buffer report a change, which
      // BothSinks also passes to `other`.
      viewing.HandleMessage(std::string(description.begin(), description.end()), 3);
    }
  };
  // Polls return true, true, then false, so the third poll ends the loop with code 1.
  options.keep_running = [&] { return ++polls < 3; };
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(RunMasterViewer(argc, argv, options), 1);
  EXPECT_EQ(polls, 3);
  ASSERT_EQ(handles.size(), 2u);
  EXPECT_EQ(handles[0], &handle);
  EXPECT_EQ(handles[1], nullptr);
  // `other` sees exactly one change, selecting screen 3, which shows that it stayed notified while
  // the window was open.
  EXPECT_EQ(other.changes, std::vector<int32_t>{3});
}

}  // namespace
}  // namespace vqr::ui

/*
 * Drives HostSide with a capture that records each call, and with the test's own thread acting as
 * both control thread and Qt thread. The tests check that the share warning gates the capture and
 * is asked only until answered, that an unanswered warning gives way when the session ends, and
 * that a changed screen size restarts a running capture. Each case builds a fresh Rig, so the
 * once-per-run answer starts unset every time.
 */
#include "ui/host_side.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/testing/dialog_test_environment.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {
namespace {

// The capture under the host side: what was asked of it, in order.
class RecordingSharing : public app::ScreenSharing {
 public:
  // StartCapture always succeeds, so a missing "start" can only come from the host side refusing
  // to call it.
  void BuildToolbar() override { calls.push_back("build"); }
  bool StartCapture() override {
    calls.push_back("start");
    return true;
  }
  void StopCapture() override { calls.push_back("stop"); }
  void RemoveToolbar() override { calls.push_back("remove"); }
  std::vector<std::string> calls;
};

// A host side whose control thread and Qt thread are both the test's.
struct Rig {
  // `screen_size` reads the `size` field, so a test changes the reported size by assigning to it.
  // With `own_timer` false the toolbar never slides by itself.
  explicit Rig(bool ask) {
    HostSideDeps deps;
    deps.inner = &inner;
    deps.caller = &caller;
    deps.environment = [this]() -> const DialogEnvironment& { return t.env(); };
    deps.settings = &t.settings;
    deps.texts = &t.texts;
    deps.state = &state;
    deps.warning_wanted = [ask](bool) { return ask; };
    deps.share_whole_desktop = [this] { ++whole_desktop; };
    deps.screen_size = [this] { return size; };
    deps.own_timer = false;
    side = std::make_unique<HostSide>(std::move(deps));
  }

  DialogTestEnvironment t;
  UiThreadCaller caller;
  app::SessionState state;
  RecordingSharing inner;
  int whole_desktop = 0;
  std::optional<std::pair<int, int>> size = std::make_pair(1024, 768);
  std::unique_ptr<HostSide> side;
};

// A "No" answer leaves the question unanswered, so it is asked again on the next toolbar; the
// expected warning is therefore `c.ask && !c.started`.
TEST(HostSide, TheShareWarningComesFirstAndIsAskedOnce) {
  struct Case {
    const char* name;
    bool ask;
    QPushButton* (ShareWarning::*answer)() const;  // null: not asked
    bool started;
    int whole_desktop;
  } cases[] = {
      {"not asked", false, nullptr, true, 0},
      {"yes", true, &ShareWarning::yes_button, true, 1},
      {"applications", true, &ShareWarning::applications_button, true, 0},
      {"no", true, &ShareWarning::no_button, false, 0},
  };
  for (const Case& c : cases) {
    Rig rig(c.ask);
    rig.side->BuildToolbar();
    ASSERT_NE(rig.side->toolbar(), nullptr) << c.name;
    ASSERT_EQ(rig.side->share_warning() != nullptr, c.ask) << c.name;
    // A click emits its signal synchronously, so Answered runs before StartCapture. For "No", the
    // toolbar's exit has no `may_exit` check, so it finishes at once and stores `kNothing`.
    if (c.answer) (rig.side->share_warning()->*c.answer)()->click();
    EXPECT_EQ(rig.side->StartCapture(), c.started) << c.name;
    const std::vector<std::string> expected =
        c.started ? std::vector<std::string>{"build", "start"} : std::vector<std::string>{"build"};
    EXPECT_EQ(rig.inner.calls, expected) << c.name;
    EXPECT_EQ(rig.whole_desktop, c.whole_desktop) << c.name;
    rig.side->StopCapture();
    rig.side->RemoveToolbar();
    EXPECT_EQ(rig.side->toolbar(), nullptr) << c.name;
    // The next side (after a change of direction) is not asked again once answered.
    rig.side->BuildToolbar();
    EXPECT_EQ(rig.side->share_warning() != nullptr, c.ask && !c.started) << c.name;
    rig.side->RemoveToolbar();
  }
}

// The session is ended before StartCapture is called, so the wait loop's first check returns false
// without a poll.
TEST(HostSide, AnUnansweredWarningGivesWayWhenTheSessionEnds) {
  Rig rig(true);
  rig.side->BuildToolbar();
  rig.state.EndSession(1);
  EXPECT_FALSE(rig.side->StartCapture());
  EXPECT_EQ(rig.inner.calls, std::vector<std::string>{"build"});
  rig.side->RemoveToolbar();
}

// The first tick finds the same 1024x768 size and does nothing. After the change to 800x600, the
// first tick restarts the capture and the second finds the size unchanged.
TEST(HostSide, ANewScreenSizeStartsTheCaptureAgain) {
  Rig rig(false);
  rig.side->BuildToolbar();
  ASSERT_TRUE(rig.side->StartCapture());
  rig.side->SideTick();
  EXPECT_EQ(rig.inner.calls, (std::vector<std::string>{"build", "start"}))
      << "restarted without a change";
  rig.size = std::make_pair(800, 600);
  rig.side->SideTick();
  rig.side->SideTick();
  EXPECT_EQ(rig.inner.calls, (std::vector<std::string>{"build", "start", "stop", "start"}));
  // The strip follows to the middle of the new width.
  EXPECT_EQ(rig.side->toolbar()->x(), 800 / 2 - kHostToolbarWidth / 2);
  // A size that cannot be read changes nothing; nor does a tick while nothing is captured.
  rig.size.reset();
  // Ticks with a nullopt size, or after StopCapture, add no calls; the only new entry is
  // StopCapture's own "stop".
  rig.side->SideTick();
  rig.side->StopCapture();
  rig.size = std::make_pair(640, 480);
  rig.side->SideTick();
  EXPECT_EQ(rig.inner.calls, (std::vector<std::string>{"build", "start", "stop", "start", "stop"}));
  rig.side->RemoveToolbar();
}

}  // namespace
}  // namespace vqr::ui

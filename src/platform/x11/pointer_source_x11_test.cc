#include "platform/x11/pointer_source_x11.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How long WaitForChange(timeout) slept.
Clock::duration Waited(PointerSourceX11& pointer, std::chrono::milliseconds timeout) {
  const Clock::time_point start = Clock::now();
  pointer.WaitForChange(timeout);
  return Clock::now() - start;
}

// The pointer's reports on a private Xvfb: a still pointer sleeps until the timeout, a move (as
// remote input makes it, through XTest) or an interruption ends the sleep, and the position read
// afterwards is the new one.
TEST(PointerSourceX11Test, AStillPointerSleepsAndAMoveOrInterruptWakesIt) {
  auto server = XvfbServer::Start(320, 240);
  if (!server) GTEST_SKIP() << "Xvfb is not available";
  std::unique_ptr<PointerSourceX11> pointer = PointerSourceX11::Open(server->display());
  ASSERT_NE(pointer, nullptr);
  ASSERT_TRUE(pointer->ReportsChanges());
  Display* d = XOpenDisplay(server->display().c_str());
  ASSERT_NE(d, nullptr);

  ASSERT_TRUE(pointer->Position());
  pointer->ShapeSerial();
  EXPECT_GE(Waited(*pointer, 300ms), 290ms);

  // The move comes while the pointer thread sleeps...
  std::thread mover([d] {
    std::this_thread::sleep_for(100ms);
    XTestFakeMotionEvent(d, DefaultScreen(d), 50, 60, CurrentTime);
    XSync(d, False);
  });
  EXPECT_LT(Waited(*pointer, 10000ms), 5000ms);
  mover.join();
  EXPECT_EQ(pointer->Position(), (Point{50, 60}));
  pointer->ShapeSerial();

  // ... or before it went to sleep: the report waits for it.
  XTestFakeMotionEvent(d, DefaultScreen(d), 70, 80, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(50ms);
  EXPECT_LT(Waited(*pointer, 10000ms), 5000ms);
  EXPECT_EQ(pointer->Position(), (Point{70, 80}));
  pointer->ShapeSerial();
  // The reports read with the answer to that question may wake one more round; then it sleeps.
  pointer->WaitForChange(100ms);
  pointer->Position();
  pointer->ShapeSerial();
  EXPECT_GE(Waited(*pointer, 300ms), 290ms);

  pointer->Interrupt();
  EXPECT_LT(Waited(*pointer, 10000ms), 5000ms);
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vqr::platform

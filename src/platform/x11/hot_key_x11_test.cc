#include "platform/x11/hot_key_x11.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/testing/xvfb_server.h"
#include "platform/x11/root_size_x11.h"
#include "platform/x11/screen_saver_suspend_x11.h"

namespace vqr::platform {
namespace {

using namespace std::chrono_literals;

// Counts the presses the hot key reports and lets the test wait for the next one.
struct Presses {
  std::mutex mu;
  std::condition_variable cv;
  int count = 0;
  void Add() {
    std::lock_guard lock(mu);
    ++count;
    cv.notify_all();
  }
  // Whether the count reaches `n` within a generous bound.
  bool WaitFor(int n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, 10s, [&] { return count >= n; });
  }
};

void Tap(Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  XSync(d, False);
}

TEST(HotKeyX11Test, SeesTheKeyWithAndWithoutLockKeysAndTellsWhenAnotherClientHoldsIt) {
  auto server = XvfbServer::Start(320, 240);
  if (!server) GTEST_SKIP() << "Xvfb is not available";
  Display* d = XOpenDisplay(server->display().c_str());
  ASSERT_NE(d, nullptr);

  Presses presses;
  HotKeyX11 key(server->display(), XK_F11, [&presses] { presses.Add(); });
  ASSERT_EQ(key.Start(), HotKeyX11::Grab::kGrabbed);

  // Plain, with Caps Lock on, with Num Lock on, with both: each press arrives once.
  struct Case {
    const char* name;
    KeySym lock_before;  // NoSymbol: none
    KeySym lock_after;
  };
  const Case cases[] = {{"plain", NoSymbol, NoSymbol},
                        {"caps lock", XK_Caps_Lock, XK_Caps_Lock},
                        {"num lock", XK_Num_Lock, XK_Num_Lock}};
  int expected = 0;
  for (const Case& c : cases) {
    if (c.lock_before != NoSymbol) Tap(d, c.lock_before);
    Tap(d, XK_F11);
    ++expected;
    EXPECT_TRUE(presses.WaitFor(expected)) << c.name;
    if (c.lock_after != NoSymbol) Tap(d, c.lock_after);
  }
  Tap(d, XK_Caps_Lock);
  Tap(d, XK_Num_Lock);
  Tap(d, XK_F11);
  EXPECT_TRUE(presses.WaitFor(++expected)) << "caps lock and num lock";
  Tap(d, XK_Caps_Lock);
  Tap(d, XK_Num_Lock);
  // Another key is not reported.
  Tap(d, XK_F10);
  Tap(d, XK_F11);
  EXPECT_TRUE(presses.WaitFor(++expected));
  {
    std::lock_guard lock(presses.mu);
    EXPECT_EQ(presses.count, expected) << "F10 was taken for the hot key";
  }

  // A second program finds the key taken; the first keeps it.
  Presses other_presses;
  HotKeyX11 other(server->display(), XK_F11, [&other_presses] { other_presses.Add(); });
  EXPECT_EQ(other.Start(), HotKeyX11::Grab::kHeldByOther);
  Tap(d, XK_F11);
  EXPECT_TRUE(presses.WaitFor(++expected));

  // Once released, the key is free for the other.
  key.Stop();
  EXPECT_EQ(other.Start(), HotKeyX11::Grab::kGrabbed);
  Tap(d, XK_F11);
  EXPECT_TRUE(other_presses.WaitFor(1));
  other.Stop();
  XCloseDisplay(d);

  EXPECT_EQ(HotKeyX11(":no-such-display", XK_F11, [] {}).Start(), HotKeyX11::Grab::kNoDisplay);
}

// What the key starts may take the keyboard at once (a menu does); a key held down (repeating)
// starts it once, when it comes up.
TEST(HotKeyX11Test, ActsWhenTheKeyComesUpOnceAndLeavesTheKeyboardFree) {
  auto server = XvfbServer::Start(320, 240);
  if (!server) GTEST_SKIP() << "Xvfb is not available";
  Display* d = XOpenDisplay(server->display().c_str());
  Display* menu = XOpenDisplay(server->display().c_str());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(menu, nullptr);
  const Window popup = XCreateSimpleWindow(menu, DefaultRootWindow(menu), 0, 0, 10, 10, 0, 0, 0);
  XMapWindow(menu, popup);
  XSync(menu, False);

  Presses presses;
  std::mutex grab_mu;
  std::vector<int> grabs;  // the result of each keyboard grab tried when the key acted
  HotKeyX11 key(server->display(), XK_F11, [&] {
    const int result = XGrabKeyboard(menu, popup, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XUngrabKeyboard(menu, CurrentTime);
    XSync(menu, False);
    {
      std::lock_guard lock(grab_mu);
      grabs.push_back(result);
    }
    presses.Add();
  });
  ASSERT_EQ(key.Start(), HotKeyX11::Grab::kGrabbed);

  const KeyCode f11 = XKeysymToKeycode(d, XK_F11);
  XTestFakeKeyEvent(d, f11, True, CurrentTime);
  XSync(d, False);
  // Held: the server's repeats are presses too.
  for (int i = 0; i < 3; ++i) XTestFakeKeyEvent(d, f11, True, CurrentTime);
  XSync(d, False);
  std::this_thread::sleep_for(200ms);
  {
    std::lock_guard lock(presses.mu);
    EXPECT_EQ(presses.count, 0) << "acted while the key was still down";
  }
  XTestFakeKeyEvent(d, f11, False, CurrentTime);
  XSync(d, False);
  EXPECT_TRUE(presses.WaitFor(1));
  Tap(d, XK_F11);
  EXPECT_TRUE(presses.WaitFor(2));
  key.Stop();
  {
    std::lock_guard lock(grab_mu);
    EXPECT_EQ(grabs, (std::vector<int>{GrabSuccess, GrabSuccess}));
  }
  XCloseDisplay(menu);
  XCloseDisplay(d);
}

// The server does not report the suspension (its saver state stays "off" either way), so only the
// request's acceptance is seen here.
TEST(ScreenSaverSuspendX11Test, IsAcceptedByTheServerAndNeedsADisplay) {
  auto server = XvfbServer::Start(320, 240);
  if (!server) GTEST_SKIP() << "Xvfb is not available";
  EXPECT_TRUE(ScreenSaverSuspendX11(server->display()).suspended());
  EXPECT_FALSE(ScreenSaverSuspendX11(":no-such-display").suspended());
}

TEST(RootSizeX11Test, TellsTheScreensSizeAndItsChanges) {
  auto server = XvfbServer::Start(320, 240);
  if (!server) GTEST_SKIP() << "Xvfb is not available";
  Presses changes;
  RootSizeX11 size(server->display(), [&changes] { changes.Add(); });
  EXPECT_EQ(size.Current(), std::make_pair(320, 240));
  EXPECT_FALSE(RootSizeX11(":no-such-display").Current());

  // The server's report of a resized root window, as a RandR resize sends it (Xvfb cannot
  // change its size), goes to whoever watches the root window's structure.
  Display* d = XOpenDisplay(server->display().c_str());
  ASSERT_NE(d, nullptr);
  XEvent event{};
  event.xconfigure.type = ConfigureNotify;
  event.xconfigure.event = DefaultRootWindow(d);
  event.xconfigure.window = DefaultRootWindow(d);
  event.xconfigure.width = 640;
  event.xconfigure.height = 480;
  XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &event);
  XSync(d, False);
  EXPECT_TRUE(changes.WaitFor(1));
  EXPECT_EQ(size.Current(), std::make_pair(640, 480));
  // The same size again is no change.
  XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &event);
  event.xconfigure.width = 800;
  XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &event);
  XSync(d, False);
  EXPECT_TRUE(changes.WaitFor(2));
  EXPECT_EQ(size.Current(), std::make_pair(800, 480));
  {
    std::lock_guard lock(changes.mu);
    EXPECT_EQ(changes.count, 2);
  }
  XCloseDisplay(d);
}

}  // namespace
}  // namespace vqr::platform

/*
 * Checks ModifierKeysX11 on a private Xvfb: key events faked through XTest on a separate
 * connection must make ShiftHeld follow either Shift key, leave it false under Caps Lock, and keep
 * it false for a display that cannot be opened.
 */
#include "platform/x11/modifier_keys_x11.h"

#include <gtest/gtest.h>

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::platform {
namespace {

TEST(ModifierKeysX11Test, SeesEitherShiftKeyWhileItIsHeldAndNotCapsLock) {
  auto server = XvfbServer::Start(320, 240);
  if (!server) GTEST_SKIP() << "Xvfb is not available";
  Display* d = XOpenDisplay(server->display().c_str());
  ASSERT_NE(d, nullptr);
  ModifierKeysX11 keys(server->display());
  auto key = [d](KeySym sym, bool down) {
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, sym), down ? True : False, CurrentTime);
    // Syncing makes the server process the fake event before ShiftHeld opens its own connection
    // and asks.
    XSync(d, False);
  };
  EXPECT_FALSE(keys.ShiftHeld());
  for (KeySym shift : {XK_Shift_L, XK_Shift_R}) {
    key(shift, true);
    EXPECT_TRUE(keys.ShiftHeld()) << shift;
    key(shift, false);
    EXPECT_FALSE(keys.ShiftHeld()) << shift;
  }
  key(XK_Caps_Lock, true);
  key(XK_Caps_Lock, false);
  EXPECT_FALSE(keys.ShiftHeld());
  // A second press and release turns the Caps Lock toggle back off before the connection closes.
  key(XK_Caps_Lock, true);
  key(XK_Caps_Lock, false);
  XCloseDisplay(d);

  EXPECT_FALSE(ModifierKeysX11(":no-such-display").ShiftHeld());
}

}  // namespace
}  // namespace vqr::platform

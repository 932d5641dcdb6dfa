/*
 * Tests the X11 input injector against a private Xvfb server: it sends pointer moves, button
 * presses, wheel steps and key symbols, then checks what a focused client window received. The
 * fixture opens its own client connection and creates and focuses a window at the root's origin.
 * It asks for XKB keymap notifications and opens the injector last. Drain collects the window's
 * events and refreshes the client's keymap cache whenever a mapping notice arrives, so that later
 * lookups see the layout the injector or setxkbmap left behind. Tests skip when Xvfb or setxkbmap
 * is missing.
 */
#include <gtest/gtest.h>

// After the test framework: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/xvfb_server.h"
#include "platform/x11/input_injector_x11.h"

namespace vqr::platform {
namespace {

using namespace std::chrono_literals;

// One event as the window saw it; the fields that don't apply to its type stay zero.
struct Received {
  int type = 0;         // KeyPress, ButtonPress, ButtonRelease
  KeySym keysym = 0;    // KeyPress: the symbol the client reads, with the event's modifiers
  unsigned state = 0;   // modifiers at the event
  unsigned button = 0;  // ButtonPress / ButtonRelease
  int x = 0;
  int y = 0;
};

// A private Xvfb with a focused client window at the top-left corner that logs what reaches it.
class InputInjectorX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = XvfbServer::Start(640, 480);
    // A skip in SetUp still runs TearDown, which is why TearDown checks client_ before closing it.
    if (!server_) GTEST_SKIP() << "Xvfb is not available";
    client_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(client_, nullptr);
    XSetWindowAttributes a;
    // With override_redirect no window manager may move or reparent the window, so it stays at the
    // root's 0,0 and window coordinates equal root coordinates; the button test relies on this
    // when it expects 50,60.
    a.override_redirect = True;
    a.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
    window_ = XCreateWindow(client_, DefaultRootWindow(client_), 0, 0, 400, 300, 0, CopyFromParent,
                            InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &a);
    XMapWindow(client_, window_);
    // The map must be processed before the focus is set, because focusing a window that isn't
    // viewable fails with BadMatch.
    XSync(client_, False);
    XSetInputFocus(client_, window_, RevertToParent, CurrentTime);
    XSync(client_, False);
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    // Stores XKB's event base in xkb_event_; every XKB event has that type, and only map
    // notifications are selected, so Drain treats each such event as one.
    XkbQueryExtension(client_, &opcode, &xkb_event_, &error_base, &major, &minor);
    // As toolkits do: the server tells XKB clients of keymap changes in order with the key
    // events only through XKB's own notification; its core MappingNotify may come later.
    XkbSelectEvents(client_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);
    injector_ = InputInjectorX11::Open(server_->display());
    ASSERT_NE(injector_, nullptr);
  }
  void TearDown() override {
    // The injector is destroyed before the client closes; the spare-key test also resets it early
    // to see the mapping it gives back.
    injector_.reset();
    if (client_ != nullptr) XCloseDisplay(client_);
  }

  bool SetLayout(const char* layout) {
    const std::string command =
        "setxkbmap -display " + server_->display() + " " + layout + " >/dev/null 2>&1";
    // The result is zero only when the command ran and exited successfully; a missing setxkbmap
    // gives nonzero, which the tests treat as a reason to skip.
    return std::system(command.c_str()) == 0;
  }

  // Every key press and button event that reached the window within `wait`.
  std::vector<Received> Drain(std::chrono::milliseconds wait = 300ms) {
    std::vector<Received> out;
    // The deadline is fixed up front, so events that arrive late but within `wait` are still
    // collected after the queue has run empty once.
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
      while (XPending(client_) > 0) {
        XEvent e;
        XNextEvent(client_, &e);
        if (e.type == xkb_event_) {
          // Without this refresh, XLookupString would map keycodes with the old layout and misread
          // keys that the injector remapped or that setxkbmap moved.
          XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&e));
        } else if (e.type == MappingNotify) {
          XRefreshKeyboardMapping(&e.xmapping);
        } else if (e.type == KeyPress) {
          Received r{KeyPress};
          char text[16];
          // XLookupString applies the event's Shift, Lock and group state to the keycode; the text
          // buffer is filled but not used.
          XLookupString(&e.xkey, text, sizeof text, &r.keysym, nullptr);
          r.state = e.xkey.state;
          out.push_back(r);
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
          out.push_back(
              Received{e.type, 0, e.xbutton.state, e.xbutton.button, e.xbutton.x, e.xbutton.y});
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      // Returns only once the deadline has passed, even if the last poll ended early.
      if (left <= 0ms) return out;
      pollfd p{ConnectionNumber(client_), POLLIN, 0};
      // Sleeps until the socket is readable or the time is up; the result is ignored because the
      // loop checks both XPending and the clock again.
      poll(&p, 1, static_cast<int>(left.count()));
    }
  }

  // Presses and releases each symbol exactly; returns the symbols the window read.
  std::vector<KeySym> TypeExactly(const std::vector<uint32_t>& keysyms) {
    for (uint32_t k : keysyms) {
      // A third member of true marks an exact press, the kind expected to yield this very symbol
      // whatever modifiers are held; the held-modifier test contrasts it with plain presses.
      EXPECT_TRUE(injector_->InjectKey({k, true, true, 0})) << std::hex << k;
      EXPECT_TRUE(injector_->InjectKey({k, false, true, 0})) << std::hex << k;
    }
    std::vector<KeySym> read;
    for (const Received& r : Drain()) {
      // Modifier presses, such as Shift or level keys the injector adds around a symbol, are
      // dropped so that only the typed symbols are compared.
      if (r.type == KeyPress && !IsModifierKey(r.keysym)) read.push_back(r.keysym);
    }
    return read;
  }

  std::unique_ptr<XvfbServer> server_;
  Display* client_ = nullptr;
  Window window_ = 0;
  int xkb_event_ = 0;
  std::unique_ptr<InputInjectorX11> injector_;
};

// The right and middle buttons are pressed but never released, so only their presses appear. The
// wheel is expected to turn 240 into two button-4 clicks and -60 into one button-5 click, each as
// a press and release at the pointer.
TEST_F(InputInjectorX11Test, PointerMovesClicksAndWheelArriveWhereSent) {
  ASSERT_TRUE(injector_->MovePointer({50, 60}));
  EXPECT_EQ(injector_->PointerPosition(), (Point{50, 60}));
  ASSERT_TRUE(injector_->InjectButton(MouseButton::kLeft, true));
  ASSERT_TRUE(injector_->InjectButton(MouseButton::kLeft, false));
  ASSERT_TRUE(injector_->MovePointer({120, 80}));
  ASSERT_TRUE(injector_->InjectButton(MouseButton::kRight, true));
  ASSERT_TRUE(injector_->InjectButton(MouseButton::kMiddle, true));
  ASSERT_TRUE(injector_->InjectWheel(240));
  ASSERT_TRUE(injector_->InjectWheel(-60));
  const auto got = Drain();
  std::vector<std::string> seen;
  for (const Received& r : got) {
    seen.push_back(std::string(r.type == ButtonPress ? "press " : "release ") +
                   std::to_string(r.button) + " " + std::to_string(r.x) + "," +
                   std::to_string(r.y));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"press 1 50,60", "release 1 50,60", "press 3 120,80",
                                            "press 2 120,80", "press 4 120,80", "release 4 120,80",
                                            "press 4 120,80", "release 4 120,80", "press 5 120,80",
                                            "release 5 120,80"}));
}

TEST_F(InputInjectorX11Test, TypesExactSymbolsOnUsAndGermanLayouts) {
  if (!SetLayout("us")) GTEST_SKIP() << "setxkbmap is not available";
  EXPECT_EQ(injector_->LayoutName(), "us");
  const std::vector<uint32_t> us = {'a', 'A', '@', '~', '1', '!', '"', '{', ' '};
  // Latin-1 characters equal their keysym values, which lets the typed list be compared directly
  // with the keysyms read back.
  EXPECT_EQ(TypeExactly(us), std::vector<KeySym>(us.begin(), us.end()));

  ASSERT_TRUE(SetLayout("de"));
  EXPECT_EQ(injector_->LayoutName(), "de");
  // @ € { | \ are AltGr levels here; ä ß are plain keys; z and y swapped places.
  const std::vector<uint32_t> de = {'@', 0x20ac, '{', '|', '\\', 0xe4, 0xc4, 0xdf, 'z', 'Y', '"'};
  // Each symbol must come out exactly on the German layout, including the AltGr levels and the
  // swapped z and y keys.
  EXPECT_EQ(TypeExactly(de), std::vector<KeySym>(de.begin(), de.end()));
}

TEST_F(InputInjectorX11Test, ExactPressesLiftHeldModifiersAndPlainOnesKeepThem) {
  if (!SetLayout("de")) GTEST_SKIP() << "setxkbmap is not available";
  // AltGr from a Windows keyboard arrives as Ctrl + Alt held down.
  ASSERT_TRUE(injector_->InjectKey({0xffe3, true, false, 0}));
  ASSERT_TRUE(injector_->InjectKey({0xffe9, true, false, 0}));
  ASSERT_TRUE(injector_->InjectKey({'@', true, true, 0}));
  ASSERT_TRUE(injector_->InjectKey({'@', false, true, 0}));
  // Still held afterwards: a plain key is a shortcut.
  ASSERT_TRUE(injector_->InjectKey({'t', true, false, 0}));
  ASSERT_TRUE(injector_->InjectKey({'t', false, false, 0}));
  ASSERT_TRUE(injector_->InjectKey({0xffe9, false, false, 0}));
  ASSERT_TRUE(injector_->InjectKey({0xffe3, false, false, 0}));
  std::vector<Received> keys;
  for (const Received& r : Drain()) {
    if (r.type == KeyPress && !IsModifierKey(r.keysym)) keys.push_back(r);
  }
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0].keysym, static_cast<KeySym>('@'));
  // The exact '@' must arrive without Control or Mod1, so that the client reads it as text rather
  // than as a shortcut.
  EXPECT_EQ(keys[0].state & (ControlMask | Mod1Mask), 0u);
  EXPECT_EQ(keys[1].keysym, static_cast<KeySym>('t'));
  // The plain 't' must still carry both held modifiers.
  EXPECT_EQ(keys[1].state & (ControlMask | Mod1Mask), unsigned{ControlMask | Mod1Mask});
}

TEST_F(InputInjectorX11Test, SymbolsTheLayoutLacksGoThroughASpareKeyThatIsGivenBack) {
  if (!SetLayout("us")) GTEST_SKIP() << "setxkbmap is not available";
  const uint32_t l_stroke = 0x1000142;  // ł
  const uint32_t a_umlaut = 0xe4;
  // Precondition: the US layout has no key for this symbol, so the injector must put it on a spare
  // keycode.
  ASSERT_EQ(XKeysymToKeycode(client_, l_stroke), 0);
  EXPECT_EQ(TypeExactly({l_stroke, a_umlaut, l_stroke, 'b'}),
            (std::vector<KeySym>{l_stroke, a_umlaut, l_stroke, 'b'}));
  // Destroying the injector is expected to give the spare key back. XSync and the short Drain let
  // the client take the mapping notices before XKeysymToKeycode reads its cached map.
  injector_.reset();
  XSync(client_, False);
  Drain(100ms);  // takes the mapping change
  EXPECT_EQ(XKeysymToKeycode(client_, l_stroke), 0);
  // The US layout lacks ä too, so it must also have gone through the spare key and been removed
  // again.
  EXPECT_EQ(XKeysymToKeycode(client_, a_umlaut), 0);
}

TEST_F(InputInjectorX11Test, NumLockTogglesAndCapsLockIsReported) {
  XkbStateRec before{};
  XkbGetState(client_, XkbUseCoreKbd, &before);
  ASSERT_TRUE(injector_->ToggleNumLock());
  XkbStateRec after{};
  XkbGetState(client_, XkbUseCoreKbd, &after);
  // Only a change in the locked modifiers is checked, so the test passes whichever state Num Lock
  // started in.
  EXPECT_NE(before.locked_mods, after.locked_mods);

  EXPECT_FALSE(injector_->CapsLockOn());
  // Pressing and releasing this key is expected to turn Caps Lock on, as the next check reads
  // back.
  ASSERT_TRUE(injector_->InjectKey({0xffe5, true, false, 0}));
  ASSERT_TRUE(injector_->InjectKey({0xffe5, false, false, 0}));
  EXPECT_TRUE(injector_->CapsLockOn());
  // Text stays exact under Caps Lock.
  EXPECT_EQ(TypeExactly({'a', 'B'}), (std::vector<KeySym>{'a', 'B'}));
}

}  // namespace
}  // namespace vqr::platform

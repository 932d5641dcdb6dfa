// One desktop display as screen sharing and remote input use it, free of any window system's
// headers: the parts come from an "open display" function that the program entry chooses (the
// desktop's own, MakeDisplayOpener, for the shipped programs, the fakes in platform/fake for
// tests).
//
// Each call of an OpenDisplay function opens parts of their own (their own server connections);
// the caller owns them and uses them from the threads each interface names.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/app_windows.h"
#include "platform/input_injector.h"
#include "platform/keyboard_layout.h"
#include "platform/pointer_source.h"
#include "platform/screen_change_hints.h"
#include "platform/screen_lock_state.h"
#include "platform/screen_source.h"
#include "platform/window_system.h"

namespace vqr::platform {

// What a display is opened for.
enum class DisplayUse {
  kCapture,  // source, windows, lock_state, change_hints, pointer
  kInput,    // input, keyboard, windows
  kWindows,  // app_windows only
};

struct DisplayBundle {
  std::unique_ptr<ScreenSource> source;
  std::unique_ptr<WindowSystem> windows;
  std::unique_ptr<ScreenLockState> lock_state;  // may be null: never locked
  // May be null: no change reports. Its waits may watch `lock_state`'s connection as well, so it
  // is declared after it and goes first.
  std::unique_ptr<ScreenChangeHints> change_hints;
  std::unique_ptr<PointerSource> pointer;  // may be null: the pointer is not shown
  // The windows by application, on a connection of their own: with kCapture, kInput and
  // kWindows; may be null (nothing can be told apart: nothing is hidden).
  std::unique_ptr<AppWindows> app_windows;
  // Often one object serves both.
  std::shared_ptr<InputInjector> input;
  std::shared_ptr<KeyboardLayout> keyboard;
};

// Fills `out` with the parts of `use`; false (and `out` unchanged) when the display cannot be
// opened or lacks a required part.
using OpenDisplay = std::function<bool(DisplayUse use, DisplayBundle* out)>;

// What the desktop told after an open (the desktop portal: remote control refused, the sharing
// stopped by the customer on the desktop).
struct DisplayNotice {
  std::string text;  // a sentence for the customer and the supporter
  // The desktop stopped showing the screen: the showing side ends as at the customer's own stop.
  bool sharing_ended = false;
};
using DisplayNoticeHandler = std::function<void(const DisplayNotice&)>;

// The desktop this program runs on (`name` empty), served by the backend the environment calls for
// (platform/desktop chooses: a wlroots compositor's own protocols on a Wayland session, the X
// server elsewhere), or the X display `name`. On a desktop that nothing can show, every open fails
// and DisplayUnavailableReason() says why (also why the newest open through the desktop portal
// failed: the customer did not allow it).
// `notice` (may be empty) is called from any thread, without locks of ours held. `give_up` (may be
// empty) is asked while an open waits for the customer's answer in a dialog of the desktop: true
// ends the wait (the open fails).
OpenDisplay MakeDisplayOpener(std::string name, DisplayNoticeHandler notice = {},
                              std::function<bool()> give_up = {});
// Whether that display can be reached at all.
bool DisplayReachable(const std::string& name);
// Call once the window toolkit has started: it takes over the process-wide handling of broken
// X11 connections, whose default ends the process from whichever thread finds its connection
// broken; this gives it back to our connections, which end quietly.
void ReclaimDisplayErrorHandling();
// Why the desktop of the environment cannot be shown, a sentence for the customer and the
// supporter; empty when it can.
std::string DisplayUnavailableReason();

}  // namespace vqr::platform

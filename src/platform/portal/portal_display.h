// The display bundle of a Wayland desktop served through the desktop portal (GNOME, KDE). Opening
// for capture asks the customer (the desktop's dialog, once per computer) and waits for the answer
// on the caller's thread; opening for input returns at once and asks for remote control in the
// background (the desktop asks the customer each time). Wayland tells a client nothing about the
// other clients' windows: the window parts know only the whole desktop.
#pragma once

#include <functional>
#include <string>

#include "platform/display.h"

namespace vqr::platform {

// `notice` (may be empty; called from any thread) is told when remote control was refused or
// ended on the desktop, and when the customer stopped the sharing there.
// `give_up` (may be empty) is asked while a screen dialog waits: true ends the wait.
OpenDisplay MakePortalDisplayOpener(DisplayNoticeHandler notice, std::function<bool()> give_up);

// Why the newest capture open through the portal failed, a sentence for the customer and the
// supporter; empty when it did not fail.
std::string LastPortalFailure();

}  // namespace vqr::platform

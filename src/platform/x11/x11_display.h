// The display bundle of an X server.
#pragma once

#include <string>

#include "platform/display.h"

namespace vqr::platform {

// `name` empty: $DISPLAY.
OpenDisplay MakeX11DisplayOpener(std::string name);
bool X11DisplayReachable(const std::string& name);
// Puts our process-wide Xlib error handlers back (another library replaced them).
void ReclaimX11ErrorHandling();

}  // namespace vqr::platform

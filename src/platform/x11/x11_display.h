// The display bundle of an X server.
#pragma once

#include <string>

#include "platform/display.h"

namespace vqr::platform {

// `name` empty: $DISPLAY.
OpenDisplay MakeX11DisplayOpener(std::string name);
bool X11DisplayReachable(const std::string& name);

}  // namespace vqr::platform

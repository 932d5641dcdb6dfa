// The remote pointer drawn into a picture, as the viewer shows it: the shape's own picture with
// its alpha at its hot spot, or for a standard shape a plain arrow.
#pragma once

#include "platform/screen_types.h"
#include "view/shown_picture.h"
#include "view/viewing/cursor_receiver.h"

namespace vqr::tools {

// Draws `shape` (an arrow when none or standard) with its hot spot at `at`, cut to the picture.
void DrawPointer(view::RgbImage& picture, platform::Point at,
                 const view::viewing::RemoteShape& shape);

}  // namespace vqr::tools

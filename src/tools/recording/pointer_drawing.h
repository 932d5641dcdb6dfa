// The remote pointer drawn into a picture, as the viewer shows it: the shape's own picture with
// its alpha at its hot spot, or for a standard shape a plain arrow.
#pragma once

#include "platform/screen_types.h"
#include "view/viewer/zoom_scaler.h"
#include "view/viewing/cursor_receiver.h"

namespace vqr::tools {

// The area the pointer covers with its hot spot at `at` (right and bottom exclusive, not cut).
platform::Rect PointerArea(platform::Point at, const view::viewing::RemoteShape& shape);

// Draws `shape` (an arrow when none or standard) with its hot spot at `at` into `picture`
// (0x00RRGGBB), cut to the picture.
void DrawPointer(view::PixelPlane picture, platform::Point at,
                 const view::viewing::RemoteShape& shape);

}  // namespace vqr::tools

// Turns an area of a replica's shown buffer (the current buffer of its shown depth, stored
// bottom-up in the bitmap layout) into 32-bit pixels 0x00RRGGBB, top row first, for painting.
// 16-bit pixels widen each 5-bit value v to v * 8 + v / 4, 8-bit pixels take their palette entry,
// 4-bit pixels their entry of the 15-colour table: the same colours as the snapshot picture.
#pragma once

#include "platform/screen_types.h"
#include "screen/screen_record.h"
#include "view/viewer/zoom_scaler.h"

namespace vqr::view {

// Writes the pixels of `area` (capture coordinates, right and bottom exclusive, cut to the
// replica and to `out`) at the same coordinates of `out`. Call under the viewer lock. Nothing for
// an empty record.
void CopyReplicaPixels(const screen::ScreenRecord& r, const platform::Rect& area, PixelPlane out);

// The same from the current buffer of `depth` (16, 4, anything else 8): the showing side's
// picture, read under its screen lock.
void CopyScreenPixels(const screen::ScreenRecord& r, int32_t depth, const platform::Rect& area,
                      PixelPlane out);

}  // namespace vqr::view

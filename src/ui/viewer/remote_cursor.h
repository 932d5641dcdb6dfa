// The remote pointer's shape as a local mouse pointer, and the cross the viewer draws where the
// remote pointer is.
#pragma once

#include <QCursor>
#include <QImage>
#include <optional>

#include "view/viewing/cursor_receiver.h"

namespace vqr::ui {

// The Qt shape of a standard identifier (32512 to 32651); std::nullopt for one without a shape.
std::optional<Qt::CursorShape> StandardCursorShape(int32_t id);

// The pointer for `shape`: a standard one or a picture with its hot spot; std::nullopt for none.
std::optional<QCursor> RemoteCursor(const view::viewing::RemoteShape& shape);

// The cross: 20 x 20 black with a white cross two pixels wide through (10, 10), drawn by XOR with
// its centre on the pointer, so that it inverts only the pixels under the cross.
inline constexpr int kCrossSide = 20;
QImage CrossMarkerPicture();

}  // namespace vqr::ui

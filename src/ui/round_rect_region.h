// The region of a rectangle with rounded corners, as the window shapes and button hit regions use.
#pragma once

#include <QRegion>
#include <QSize>

namespace vqr::ui {

// The rectangle (0, 0, size) with corner ellipses `diameter` pixels wide and high; a diameter of 1
// or less gives the plain rectangle.
QRegion RoundRectRegion(QSize size, int diameter);

// A window's shape: rounded corners of 11 pixels at the top only, or no shape at all (an empty
// region, meaning the whole window) when the window is maximised.
QRegion WindowShape(QSize size, bool maximised);

}  // namespace vqr::ui

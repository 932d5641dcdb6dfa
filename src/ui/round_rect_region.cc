/*
 * Builds rounded rectangles one pixel row at a time. Rows in the top and bottom bands,
 * ceil(radius) high, are inset by the corner ellipse, and the rows between them form one
 * full-width block. The radius is clamped to half the smaller side.
 */
#include "ui/round_rect_region.h"

#include <algorithm>
#include <cmath>

namespace vqr::ui {
namespace {

// How far row `y` (from the top or bottom edge) of a corner ellipse lies inside the rectangle.
int CornerInset(int y, double radius) {
  // dy runs from the ellipse centre to the row's middle; e.g. radius 2.5, y 0: dy 2, sqrt(6.25 -
  // 4) = 1.5, inset floor(2.5 - 1.5 + 0.5) = 1.
  const double dy = radius - (y + 0.5);
  if (dy <= 0) return 0;
  return static_cast<int>(
      std::floor(radius - std::sqrt(std::max(0.0, radius * radius - dy * dy)) + 0.5));
}

}  // namespace

QRegion RoundRectRegion(QSize size, int diameter) {
  const int w = size.width();
  const int h = size.height();
  if (w <= 0 || h <= 0) return {};
  const double radius = std::min({diameter, w, h}) / 2.0;
  if (radius <= 0.5) return QRegion(0, 0, w, h);
  QRegion region;
  const int band = static_cast<int>(std::ceil(radius));
  for (int y = 0; y < band && y < h; ++y) {
    const int inset = CornerInset(y, radius);
    region += QRegion(inset, y, w - 2 * inset, 1);
    if (h - 1 - y >= band) region += QRegion(inset, h - 1 - y, w - 2 * inset, 1);
  }
  if (h > 2 * band) region += QRegion(0, band, w, h - 2 * band);
  return region;
}

QRegion WindowShape(QSize size, bool maximised) {
  if (maximised || size.isEmpty()) return {};
  // The union with the full rectangle from row 6 down squares off the bottom corners, so only the
  // top ones stay round.
  return RoundRectRegion(size, 11) + QRegion(0, 6, size.width(), size.height() - 6);
}

}  // namespace vqr::ui

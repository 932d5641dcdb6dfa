/*
 * Prints pointer moves, pointer repeats and shape changes of the viewed screen. It drops those of
 * other screens and any shape line equal to the last one printed.
 */
#include "master/cursor_events.h"

#include <string>

namespace vqr::master {

bool CursorEvents::Viewed(int32_t index) {
  // Without a callback, or before any screen is viewed, every index counts as viewed.
  const std::optional<int32_t> viewed = viewed_ ? viewed_() : std::nullopt;
  return !viewed || *viewed == index;
}

void CursorEvents::PointerMoved(int32_t index, platform::Point p) {
  if (!Viewed(index)) return;
  printer_.Line("cursor " + std::to_string(p.x) + " " + std::to_string(p.y));
}

void CursorEvents::PointerRepeated(int32_t index, platform::Point p) {
  if (!Viewed(index)) return;
  printer_.Line("cursor-repeat " + std::to_string(p.x) + " " + std::to_string(p.y));
}

void CursorEvents::ShapeChanged(int32_t index, const view::viewing::RemoteShape& shape) {
  if (!Viewed(index)) return;
  std::string line = ShapeLine(shape);
  {
    std::lock_guard lock(mu_);
    // The comparison and update happen under the lock, so when two threads report the same shape
    // only one of them prints it; printing itself happens outside the lock.
    if (line == last_shape_) return;
    last_shape_ = line;
  }
  printer_.Line(line);
}

std::string CursorEvents::ShapeLine(const view::viewing::RemoteShape& shape) {
  if (shape.image) {
    const platform::CursorImage& i = *shape.image;
    return "shape image " + std::to_string(i.width) + "x" + std::to_string(i.height) + " " +
           std::to_string(i.hot_x) + "," + std::to_string(i.hot_y);
  }
  return "shape standard " + std::to_string(shape.standard_id);
}

}  // namespace vqr::master

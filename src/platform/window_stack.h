// What shows of a stack of windows: each window's shape minus the shapes of the windows above it.
#pragma once

#include <span>
#include <vector>

#include "platform/app_windows.h"
#include "platform/screen_types.h"

namespace vqr::platform {

// Removes `cut` from `pieces` (rectangles that do not overlap; right and bottom exclusive),
// splitting those it crosses. `scratch` is working space.
void SubtractRect(const Rect& cut, std::vector<Rect>* pieces, std::vector<Rect>* scratch);

// `shapes[i]` is the shape of window i, topmost first (non-overlapping rectangles, screen
// coordinates, right and bottom exclusive). Fills `visible[i]` with what shows of it inside
// `screen`, and `uncovered` with the part of `screen` that no window covers.
void VisibleAreas(std::span<const std::vector<Rect>> shapes, const Rect& screen,
                  std::vector<std::vector<Rect>>* visible, std::vector<Rect>* uncovered);

// `shape` clipped to `screen`, empty pieces left out.
std::vector<Rect> ClipShape(const std::vector<Rect>& shape, const Rect& screen);

// Completes `windows` (topmost first, each with its whole shape): what shows of each, the shapes
// clipped to `screen`, and the background (what no window covers) appended.
void FinishWindowList(const Rect& screen, AppWindowList* windows);

// The smallest rectangle around `rects`; an empty rectangle when there are none.
Rect BoundsOf(std::span<const Rect> rects);

}  // namespace vqr::platform

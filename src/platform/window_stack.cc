/*
 * Finds what shows of a stack of shaped windows by rectangle subtraction. Each window's shape is
 * clipped to the screen, then loses every rectangle of each window above it. The screen loses all
 * windows' rectangles, and what remains is the background. Pieces stay non-overlapping rectangles
 * throughout, so their areas can be summed and drawn without double counting. Bounding boxes let
 * windows that cannot meet be skipped whole.
 */
#include "platform/window_stack.h"

#include <algorithm>

namespace vqr::platform {
namespace {

// Zero or negative width or height; such a rectangle covers nothing.
bool Empty(const Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

// Strict comparisons: rectangles that only share an edge do not overlap, since right and bottom
// are exclusive.
bool Overlap(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// The result is Empty when the two rectangles do not meet.
Rect Clip(const Rect& r, const Rect& to) {
  return {std::max(r.left, to.left), std::max(r.top, to.top), std::min(r.right, to.right),
          std::min(r.bottom, to.bottom)};
}

// Subtracts every rectangle of `shape` that meets `bounds` from `pieces`.
void SubtractShape(const std::vector<Rect>& shape, const Rect& bounds, std::vector<Rect>* pieces,
                   std::vector<Rect>* scratch) {
  for (const Rect& cut : shape) {
    // Nothing is left to cut, so the remaining rectangles are not looked at.
    if (pieces->empty()) return;
    if (Overlap(cut, bounds)) SubtractRect(cut, pieces, scratch);
  }
}

}  // namespace

// Each overlapping piece yields up to four non-overlapping parts. E.g. piece (10, 10, 20, 20)
// minus (12, 12, 18, 18) gives (10, 10, 20, 12), (10, 12, 12, 18), (18, 12, 20, 18) and (10, 18,
// 20, 20): area 64 of 100.
void SubtractRect(const Rect& cut, std::vector<Rect>* pieces, std::vector<Rect>* scratch) {
  if (Empty(cut)) return;
  scratch->clear();
  for (const Rect& p : *pieces) {
    if (!Overlap(p, cut)) {
      scratch->push_back(p);
      continue;
    }
    // Bands above and below the cut take the piece's whole width; the sides take what is left.
    if (p.top < cut.top) scratch->push_back({p.left, p.top, p.right, cut.top});
    const int32_t top = std::max(p.top, cut.top);
    const int32_t bottom = std::min(p.bottom, cut.bottom);
    if (p.left < cut.left) scratch->push_back({p.left, top, cut.left, bottom});
    if (cut.right < p.right) scratch->push_back({cut.right, top, p.right, bottom});
    if (cut.bottom < p.bottom) scratch->push_back({p.left, cut.bottom, p.right, p.bottom});
  }
  // The old pieces end up in scratch, whose storage the next call reuses after clearing it.
  pieces->swap(*scratch);
}

std::vector<Rect> ClipShape(const std::vector<Rect>& shape, const Rect& screen) {
  std::vector<Rect> clipped;
  clipped.reserve(shape.size());
  for (const Rect& r : shape) {
    const Rect c = Clip(r, screen);
    if (!Empty(c)) clipped.push_back(c);
  }
  return clipped;
}

void FinishWindowList(const Rect& screen, AppWindowList* windows) {
  std::vector<std::vector<Rect>> shapes;
  shapes.reserve(windows->size());
  for (const AppWindow& w : *windows) shapes.push_back(w.shape);
  std::vector<std::vector<Rect>> visible;
  AppWindow background;
  background.kind = WindowKind::kBackground;
  // Given the whole shapes, which VisibleAreas clips itself. background.shape stays empty; only
  // its visible part is set.
  VisibleAreas(shapes, screen, &visible, &background.visible);
  for (size_t i = 0; i < windows->size(); ++i) {
    AppWindow& w = (*windows)[i];
    w.visible = std::move(visible[i]);
    w.shape = ClipShape(w.shape, screen);
  }
  // Appended last, below every window, matching the topmost-first order.
  windows->push_back(std::move(background));
}

Rect BoundsOf(std::span<const Rect> rects) {
  if (rects.empty()) return {};
  Rect b = rects.front();
  for (const Rect& r : rects.subspan(1)) {
    b.left = std::min(b.left, r.left);
    b.top = std::min(b.top, r.top);
    b.right = std::max(b.right, r.right);
    b.bottom = std::max(b.bottom, r.bottom);
  }
  return b;
}

void VisibleAreas(std::span<const std::vector<Rect>> shapes, const Rect& screen,
                  std::vector<std::vector<Rect>>* visible, std::vector<Rect>* uncovered) {
  std::vector<Rect> bounds(shapes.size());
  // Bounds of the unclipped shapes, used only to skip pairs that cannot meet.
  for (size_t i = 0; i < shapes.size(); ++i) bounds[i] = BoundsOf(shapes[i]);
  visible->resize(shapes.size());
  std::vector<Rect> scratch;
  for (size_t i = 0; i < shapes.size(); ++i) {
    std::vector<Rect>& pieces = (*visible)[i];
    pieces.clear();
    for (const Rect& r : shapes[i]) {
      const Rect clipped = Clip(r, screen);
      if (!Empty(clipped)) pieces.push_back(clipped);
    }
    for (size_t j = 0; j < i && !pieces.empty(); ++j) {
      // Only windows above i (j < i) cut it, and of those only the rectangles that meet i's
      // bounds.
      if (Overlap(bounds[j], bounds[i])) SubtractShape(shapes[j], bounds[i], &pieces, &scratch);
    }
  }
  uncovered->clear();
  // An empty screen leaves uncovered empty, so the loop below does nothing.
  if (!Empty(screen)) uncovered->push_back(screen);
  for (size_t j = 0; j < shapes.size() && !uncovered->empty(); ++j) {
    SubtractShape(shapes[j], screen, uncovered, &scratch);
  }
}

}  // namespace vqr::platform

/*
 * Tests the regions in a fixed order: outside the window, a frameless window, the 6-pixel sizing
 * borders when sizable, the client area below the 26-pixel title, and the left 32 pixels as the
 * system menu. The caption buttons are then placed by r, the distance from the right edge.
 */
#include "ui/frame_parts.h"

namespace vqr::ui {

int FrameHitTest(int x, int y, int width, int height, const FrameStyle& style) {
  if (x < 0 || y < 0 || x >= width || y >= height) return kHitNowhere;
  if (!style.caption) return kHitClient;
  if (style.sizable) {
    if (x <= 5) return y <= 5 ? kHitTopLeft : y > height - 6 ? kHitBottomLeft : kHitLeft;
    if (x > width - 6) return y <= 5 ? kHitTopRight : y > height - 6 ? kHitBottomRight : kHitRight;
    if (y <= 5) return kHitTop;
    if (y > height - 6) return kHitBottom;
  }
  if (y > 25) return kHitClient;
  if (x <= 31) return kHitSystemMenu;
  if (y < 6) return kHitCaption;
  const int r = width - x;
  if (r >= 6 && r <= 24) return kHitCloseButton;
  // At r = 43 both the maximise and the minimise ranges match; the maximise test comes first, so
  // it wins.
  if (style.maximise_box && r > 24 && r <= 43) return kHitMaximiseButton;
  if (style.minimise_box && r > 42 && r <= 61) return kHitMinimiseButton;
  return kHitCaption;
}

bool IsCaptionPart(int hit) {
  return hit == kHitCloseButton || hit == kHitMaximiseButton || hit == kHitMinimiseButton ||
         hit == kHitCaption;
}

}  // namespace vqr::ui

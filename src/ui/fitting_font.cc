/*
 * Shrinks a font one pixel at a time until the text fits the room or the size reaches
 * kSmallestCaptionPixels; a font that already fits is returned as it is.
 */
#include "ui/fitting_font.h"

#include <QFontInfo>
#include <QFontMetrics>

namespace vqr::ui {

QFont FittingFont(const QFont& font, const QString& text, int room) {
  QFont fitted = font;
  int size = QFontInfo(fitted).pixelSize();
  while (size > kSmallestCaptionPixels && QFontMetrics(fitted).horizontalAdvance(text) > room) {
    fitted.setPixelSize(--size);
  }
  return fitted;
}

}  // namespace vqr::ui

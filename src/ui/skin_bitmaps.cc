/*
 * Pixel-level helpers on 32-bit images: tinting each pixel through ShiftColour, deep copying, and
 * pasting one image onto another while skipping a key colour. Colour numbers keep red in the
 * lowest byte, whereas a QRgb in memory keeps blue lowest, so a numbered key has red and blue
 * swapped before any comparison.
 */
#include "ui/skin_bitmaps.h"

#include <QColor>

namespace vqr::ui {

void RecolourBitmap(QImage& image, int hue, int saturation, int lightness) {
  const SkinOffsets offsets{hue, saturation, lightness};
  // Null images and zero offsets return early, so such an image also keeps its original format.
  if (image.isNull() || offsets.IsZero()) return;
  const bool alpha = image.hasAlphaChannel();
  // The conversion makes each scanline an array of QRgb that the loop can rewrite in place.
  image.convertTo(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // A QRgb lies in memory blue first, like the pixels the tint was tuned on.
      const uint32_t pixel = line[x];
      // Only the low 24 bits go through the shift; the alpha byte is put back unchanged.
      line[x] = (pixel & 0xFF000000u) | ShiftColour(pixel & 0xFFFFFFu, offsets);
    }
  }
}

QImage CopyBitmap(const QImage& source) { return source.copy(); }

QImage CopyWithKeyColour(QImage* target, const QImage& source, int x, int y, uint32_t key,
                         uint32_t fill) {
  QImage made;
  // With no target, a new opaque RGB32 image of the source's size, filled with `fill`, receives
  // the copy and is returned by value.
  if (!target) {
    made = QImage(source.size(), QImage::Format_RGB32);
    made.fill(ColourFromNumber(fill));
    target = &made;
  }
  QImage& out = *target;
  if (source.isNull() || out.isNull()) return out;
  out.convertTo(out.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  const QImage src = source.convertToFormat(QImage::Format_RGB32);
  const QRgb key_rgb =
      key == kKeyTopLeft ? src.pixel(0, 0) & 0xFFFFFFu : SwapRedBlue(key & 0xFFFFFFu);
  for (int row = 0; row < src.height(); ++row) {
    const int ty = y + row;
    if (ty < 0 || ty >= out.height()) continue;
    const auto* in = reinterpret_cast<const QRgb*>(src.constScanLine(row));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(ty));
    for (int col = 0; col < src.width(); ++col) {
      const int tx = x + col;
      if (tx < 0 || tx >= out.width()) continue;
      // Copied pixels become fully opaque whatever their alpha; pixels falling outside the target
      // were skipped by the clipping above.
      if ((in[col] & 0xFFFFFFu) != key_rgb) dst[tx] = in[col] | 0xFF000000u;
    }
  }
  return out;
}

QColor ColourFromNumber(uint32_t colour) {
  // Red comes from the lowest byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
  return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

uint32_t NumberFromColour(const QColor& colour) {
  return static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
         static_cast<uint32_t>(colour.blue()) << 16;
}

}  // namespace vqr::ui

// Picture helpers of the skin, shared with the toolbars: tinting, copying, and copying around a
// key colour. Colours given as numbers have red in the lowest byte. Pure functions on images; safe
// on any thread.
#pragma once

#include <QImage>
#include <cstdint>

#include "ui/hls_colour.h"

namespace vqr::ui {

// Tints `image` in place pixel by pixel (ShiftColour on the pixel as it lies in memory, blue
// lowest). The image becomes 32-bit RGB; alpha is kept. Zero offsets leave it untouched.
void RecolourBitmap(QImage& image, int hue, int saturation, int lightness);
inline void RecolourBitmap(QImage& image, SkinOffsets o) {
  RecolourBitmap(image, o.hue, o.saturation, o.lightness);
}

// A new image of the same size and content (never sharing pixels with `source`).
QImage CopyBitmap(const QImage& source);

// The key colour that means "the source's top-left pixel".
inline constexpr uint32_t kKeyTopLeft = 0xFFFFFFFF;

// Copies every pixel of `source` whose colour differs from `key` onto `*target` (changed in place)
// at (x + column, y + row), clipped to the target, and returns the target. With `target` null, a
// new image of the source's size filled with `fill` is made, copied onto and returned.
QImage CopyWithKeyColour(QImage* target, const QImage& source, int x, int y, uint32_t key,
                         uint32_t fill);

// Red-lowest colour number <-> Qt colour.
QColor ColourFromNumber(uint32_t colour);
uint32_t NumberFromColour(const QColor& colour);

}  // namespace vqr::ui

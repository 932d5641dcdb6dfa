/*
 * Draws a mouse pointer into a pixel plane and reports the rectangle it covers. A shape with a
 * usable ARGB image is placed so that its hot spot lands on the given point. Any other shape falls
 * back to a built-in black-and-white arrow whose tip is at the point. PointerArea and DrawPointer
 * choose between the two the same way, through HasPicture.
 */
#include "tools/recording/pointer_drawing.h"

#include <cstdint>

namespace vqr::tools {
namespace {

// A 12 x 19 arrow: '#' black outline, '.' white inside; hot spot at its tip.
constexpr int kArrowWidth = 12;
constexpr int kArrowHeight = 19;
// Each row holds exactly kArrowWidth characters; spaces are left transparent.
constexpr const char* kArrow[kArrowHeight] = {
    "#           ", "##          ", "#.#         ", "#..#        ", "#...#       ",
    "#....#      ", "#.....#     ", "#......#    ", "#.......#   ", "#........#  ",
    "#.........# ", "#......#####", "#...#..#    ", "#..# #..#   ", "#.#  #..#   ",
    "##    #..#  ", "#     #..#  ", "       #..# ", "       ###  ",
};

bool HasPicture(const view::viewing::RemoteShape& shape) {
  // The pixel count must match width times height, so a short image falls back to the arrow
  // instead of being read past its end.
  return shape.image && shape.image->width > 0 && shape.image->height > 0 &&
         shape.image->argb.size() ==
             static_cast<size_t>(shape.image->width) * static_cast<size_t>(shape.image->height);
}

void Blend(view::PixelPlane& p, int x, int y, uint32_t argb) {
  // Pixels outside the plane are skipped, so a pointer near an edge is clipped.
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const uint32_t a = argb >> 24;
  if (a == 0) return;
  uint32_t& px = p.pixels[static_cast<size_t>(y) * p.stride + x];
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const uint32_t c = (argb >> shift) & 0xFF;
    const uint32_t b = (px >> shift) & 0xFF;
    // Integer mix per colour channel: alpha 128 with colour 255 over 0 gives 128. Alpha 255 copies
    // the colour exactly.
    out |= ((c * a + b * (255 - a)) / 255) << shift;
  }
  px = out;
}

}  // namespace

platform::Rect PointerArea(platform::Point at, const view::viewing::RemoteShape& shape) {
  if (HasPicture(shape)) {
    const platform::CursorImage& i = *shape.image;
    // The image starts at the point minus the hot spot: at (100,50) with hot spot (3,2) and a
    // 16x16 image this gives {97,48,113,64}.
    return {at.x - i.hot_x, at.y - i.hot_y, at.x - i.hot_x + i.width, at.y - i.hot_y + i.height};
  }
  return {at.x, at.y, at.x + kArrowWidth, at.y + kArrowHeight};
}

void DrawPointer(view::PixelPlane picture, platform::Point at,
                 const view::viewing::RemoteShape& shape) {
  // A plane without pixels draws nothing.
  if (picture.pixels == nullptr) return;
  if (HasPicture(shape)) {
    const platform::CursorImage& i = *shape.image;
    for (int y = 0; y < i.height; ++y) {
      for (int x = 0; x < i.width; ++x) {
        Blend(picture, at.x - i.hot_x + x, at.y - i.hot_y + y,
              i.argb[static_cast<size_t>(y) * i.width + x]);
      }
    }
    return;
  }
  for (int y = 0; y < kArrowHeight; ++y) {
    for (int x = 0; x < kArrowWidth; ++x) {
      const char c = kArrow[y][x];
      // Opaque black for the outline and opaque white for the inside, so the arrow shows on both
      // light and dark pictures.
      if (c == '#') Blend(picture, at.x + x, at.y + y, 0xFF000000);
      if (c == '.') Blend(picture, at.x + x, at.y + y, 0xFFFFFFFF);
    }
  }
}

}  // namespace vqr::tools

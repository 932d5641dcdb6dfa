#include "tools/recording/pointer_drawing.h"

#include <cstdint>

namespace vqr::tools {
namespace {

// A 12 x 19 arrow: '#' black outline, '.' white inside; hot spot at its tip.
constexpr const char* kArrow[] = {
    "#           ", "##          ", "#.#         ", "#..#        ", "#...#       ",
    "#....#      ", "#.....#     ", "#......#    ", "#.......#   ", "#........#  ",
    "#.........# ", "#......#####", "#...#..#    ", "#..# #..#   ", "#.#  #..#   ",
    "##    #..#  ", "#     #..#  ", "       #..# ", "       ###  ",
};

void Blend(view::RgbImage& p, int x, int y, uint32_t argb) {
  if (x < 0 || y < 0 || x >= p.width || y >= p.height) return;
  const uint32_t a = argb >> 24;
  if (a == 0) return;
  uint8_t* px = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
  const uint32_t c[3] = {(argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF};
  for (int i = 0; i < 3; ++i) px[i] = static_cast<uint8_t>((c[i] * a + px[i] * (255 - a)) / 255);
}

}  // namespace

void DrawPointer(view::RgbImage& picture, platform::Point at,
                 const view::viewing::RemoteShape& shape) {
  if (picture.rgb.size() != static_cast<size_t>(picture.width) * picture.height * 3) return;
  if (shape.image && shape.image->argb.size() == static_cast<size_t>(shape.image->width) *
                                                     static_cast<size_t>(shape.image->height)) {
    const platform::CursorImage& i = *shape.image;
    for (int y = 0; y < i.height; ++y) {
      for (int x = 0; x < i.width; ++x) {
        Blend(picture, at.x - i.hot_x + x, at.y - i.hot_y + y,
              i.argb[static_cast<size_t>(y) * i.width + x]);
      }
    }
    return;
  }
  for (int y = 0; y < 19; ++y) {
    for (int x = 0; x < 12; ++x) {
      const char c = kArrow[y][x];
      if (c == '#') Blend(picture, at.x + x, at.y + y, 0xFF000000);
      if (c == '.') Blend(picture, at.x + x, at.y + y, 0xFFFFFFFF);
    }
  }
}

}  // namespace vqr::tools

/*
 * Paints a desktop-like picture into a width by height vector of 0x00RRGGBB pixels. Every random
 * choice comes from one mt19937 seeded with seed, so the same seed and size give the same picture.
 * Painter clips every write, so shapes may run past the edges. Layers are painted in order and
 * later ones overwrite earlier ones: wallpaper, icons, four windows (frame, title, toolbar, client
 * area, photo area on the last, text), then the task bar.
 */
#include "screen/testing/synthetic_desktop.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace vqr::screen {
namespace {

// Each channel is clamped to 0 to 255, so noise cannot spill into the next channel: Rgb(300, -5,
// 10) is 0xFF000A.
uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(std::clamp(r, 0, 255)) << 16 |
         static_cast<uint32_t>(std::clamp(g, 0, 255)) << 8 |
         static_cast<uint32_t>(std::clamp(b, 0, 255));
}

class Painter {
 public:
  Painter(int32_t width, int32_t height, std::vector<uint32_t>* pixels)
      : width_(width), height_(height), pixels_(*pixels) {}

  // Right and bottom are exclusive and clipped to the buffer; an empty or reversed rectangle
  // paints nothing.
  void Fill(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t colour) {
    for (int32_t y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
      for (int32_t x = std::max(left, 0); x < std::min(right, width_); ++x) Set(x, y, colour);
    }
  }
  // Points outside the buffer are ignored.
  void Set(int32_t x, int32_t y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < width_ && y < height_) {
      pixels_[static_cast<size_t>(y) * width_ + x] = colour;
    }
  }

 private:
  int32_t width_;
  int32_t height_;
  // Refers to the caller's vector, which must outlive the Painter.
  std::vector<uint32_t>& pixels_;
};

}  // namespace

std::vector<uint32_t> SyntheticDesktop(int32_t width, int32_t height, uint32_t seed) {
  // Negative sizes count as 0, and the empty result returns before any division by height.
  std::vector<uint32_t> pixels(static_cast<size_t>(std::max(width, 0)) * std::max(height, 0));
  if (pixels.empty()) return pixels;
  std::mt19937 random(seed);
  // A fresh distribution over the inclusive range [lo, hi] each time; all draws share one engine,
  // so the order of calls fixes the picture.
  auto uniform = [&random](int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(random);
  };
  Painter p(width, height, &pixels);

  // Wallpaper: a vertical gradient.
  for (int32_t y = 0; y < height; ++y) {
    // Integer gradient: with height 48, row 24 gets (50, 100, 160).
    p.Fill(0, y, width, y + 1,
           Rgb(30 + 40 * y / height, 70 + 60 * y / height, 120 + 80 * y / height));
  }
  // Desktop icons down the left edge.
  for (int32_t i = 0; i < height / 90; ++i) {
    // One icon per full 90 rows (height 768 gives 8, under 90 gives none): a 48-pixel square with
    // a white 60 by 8 label bar below it.
    const uint32_t c = Rgb(uniform(40, 250), uniform(40, 250), uniform(40, 250));
    p.Fill(20, 20 + 90 * i, 68, 68 + 90 * i, c);
    p.Fill(14, 72 + 90 * i, 74, 80 + 90 * i, Rgb(255, 255, 255));
  }
  constexpr int kLetters = 52;
  std::vector<uint32_t> alphabet(kLetters);
  // 52 random words serve as glyph bit patterns, so the text repeats the same shapes.
  for (uint32_t& g : alphabet) g = static_cast<uint32_t>(random());
  // Windows, later ones on top.
  const int windows = 4;
  for (int w = 0; w < windows; ++w) {
    // Each window is 35 to 60 percent of each dimension, at least 40; the random position keeps it
    // inside when it fits, and puts it at 0 otherwise.
    const int32_t ww = std::max<int32_t>(width * uniform(35, 60) / 100, 40);
    const int32_t wh = std::max<int32_t>(height * uniform(35, 60) / 100, 40);
    const int32_t left = uniform(0, std::max(width - ww, 0));
    const int32_t top = uniform(0, std::max(height - wh, 0));
    // A one-pixel grey frame, drawn as a larger rectangle whose inside is painted over next.
    p.Fill(left - 1, top - 1, left + ww + 1, top + wh + 1, Rgb(90, 90, 90));
    for (int32_t x = left; x < left + ww; ++x) {
      p.Fill(
          x, top, x + 1, top + 24,
          Rgb(10 + 150 * (x - left) / ww, 36 + 150 * (x - left) / ww, 106 + 120 * (x - left) / ww));
    }
    p.Fill(left, top + 24, left + ww, top + 52, Rgb(236, 233, 216));  // toolbar
    // 20-pixel toolbar squares every 28 pixels, stopping before the right edge and within 400
    // pixels of the left.
    for (int32_t ix = left + 6; ix + 20 < left + ww && ix < left + 400; ix += 28) {
      p.Fill(ix, top + 28, ix + 20, top + 48,
             Rgb(uniform(0, 255), uniform(0, 255), uniform(0, 255)));
    }
    p.Fill(left, top + 52, left + ww, top + wh, Rgb(255, 255, 255));
    // Only the top window gets the photograph area: half its width, half of (wh - 60) tall, 8
    // pixels from the right edge; the text is painted after it, on top.
    if (w == windows - 1) {
      // A photograph-like area: smooth colour with fine noise.
      const int32_t pw = ww / 2;
      const int32_t ph = (wh - 60) / 2;
      for (int32_t y = 0; y < ph; ++y) {
        for (int32_t x = 0; x < pw; ++x) {
          const double fx = static_cast<double>(x) / pw;
          const double fy = static_cast<double>(y) / ph;
          const int n = uniform(-6, 6);
          p.Set(left + ww - pw - 8 + x, top + 60 + y,
                Rgb(static_cast<int>(120 + 100 * std::sin(6 * fx + 2 * fy)) + n,
                    static_cast<int>(110 + 90 * std::cos(5 * fy)) + n,
                    static_cast<int>(90 + 80 * std::sin(3 * fx * fy + 1)) + n));
        }
      }
    }
    // Text: lines of letters in dark grey with word gaps. Like real text, it repeats a small
    // alphabet of glyphs.
    for (int32_t ty = top + 60; ty + 12 < top + wh; ty += 18) {
      int32_t tx = left + 8;
      // A random cut of up to a third of the width makes a ragged right margin.
      const int32_t line_end = left + ww - 8 - uniform(0, ww / 3);
      while (tx + 8 < line_end) {
        // Words of 2 to 9 letters, each letter 8 pixels wide, with 6 more pixels between words.
        const int letters = uniform(2, 9);
        for (int l = 0; l < letters && tx + 8 < line_end; ++l) {
          const uint32_t glyph = alphabet[static_cast<size_t>(uniform(0, kLetters - 1))];
          for (int gy = 0; gy < 11; ++gy) {
            for (int gx = 0; gx < 6; ++gx) {
              // A bit of the glyph word decides each pixel of a 6 by 11 cell; pixels where gx + gy
              // is a multiple of 3 stay blank.
              if ((glyph >> ((gy * 3 + gx) % 32)) & 1 && (gx + gy) % 3 != 0) {
                p.Set(tx + gx, ty + gy, Rgb(20, 20, 30));
              }
            }
          }
          tx += 8;
        }
        tx += 6;
      }
    }
  }
  // Task bar.
  p.Fill(0, height - 30, width, height, Rgb(212, 208, 200));
  // A green button at the left end of the task bar.
  p.Fill(2, height - 27, 80, height - 3, Rgb(0, 128, 0));
  return pixels;
}

}  // namespace vqr::screen

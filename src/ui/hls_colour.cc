/*
 * Converts packed colours to packed hue, saturation and lightness and back, and tints skin pixels.
 * ShiftColour converts to the packed hue form, wraps the hue and clamps the other two bytes, then
 * converts back. SkinAccentColour swaps red and blue around ShiftColour, because its constant is
 * red-lowest while ShiftColour works in pixel order.
 */
#include "ui/hls_colour.h"

#include <algorithm>
#include <cmath>

#include "app/settings.h"

namespace vqr::ui {
namespace {

// Rounds halves up and clamps to 0..255.
uint32_t RoundByte(double value) {
  double r = std::floor(value + 0.5);
  return static_cast<uint32_t>(std::clamp(r, 0.0, 255.0));
}

uint32_t ClampByte(int value) { return static_cast<uint32_t>(std::clamp(value, 0, 255)); }

// One component of HlsToColour for the angle `a` in degrees.
uint32_t Component(double m1, double m2, double a) {
  // A single step is enough to fold the angle into range, because the callers pass h and h ± 120
  // with h in 0..360.
  if (a > 360) {
    a -= 360;
  } else if (a < 0) {
    a += 360;
  }
  double v;
  if (a < 60) {
    v = m1 + (m2 - m1) * a / 60;
  } else if (a < 180) {
    v = m2;
  } else if (a < 240) {
    v = m1 + (m2 - m1) * (240 - a) / 60;
  } else {
    v = m1;
  }
  // Truncates instead of rounding like RoundByte does: v = 0.5 gives 127.
  return static_cast<uint32_t>(std::clamp(std::floor(255 * v), 0.0, 255.0));
}

}  // namespace

uint32_t ColourToHls(uint32_t colour) {
  const int c0 = colour & 0xFF;
  const int c1 = (colour >> 8) & 0xFF;
  const int c2 = (colour >> 16) & 0xFF;
  const int mx = std::max({c0, c1, c2});
  const int mn = std::min({c0, c1, c2});
  // A grey has hue and saturation 0 and lightness equal to the component: 0x808080 gives 0x800000.
  if (mx == mn) return static_cast<uint32_t>(mn) << 16;
  const double d = mx - mn;
  const double lightness = (mx + mn) / 510.0;
  const double saturation = lightness <= 0.5 ? d / (mx + mn) : d / (510 - mx - mn);
  double hue;
  if (c0 == mx) {
    // The 360 keeps negative differences positive; for pure c0 (0x0000FF) the hue is exactly 360,
    // which stays 360 and packs to byte 255.
    hue = 360 + 60 * (c1 - c2) / d;
  } else if (c1 == mx) {
    hue = 120 + 60 * (c2 - c0) / d;
  } else {
    hue = 240 + 60 * (c0 - c1) / d;
  }
  if (hue > 360) hue -= 360;  // exactly 360 stays: hue byte 255
  return RoundByte(hue * 255 / 360) | RoundByte(saturation * 255) << 8 |
         RoundByte(lightness * 255) << 16;
}

uint32_t HlsToColour(uint32_t hls) {
  const double h = 360.0 * (hls & 0xFF) / 255;
  const double s = ((hls >> 8) & 0xFF) / 255.0;
  const double l = ((hls >> 16) & 0xFF) / 255.0;
  if (s == 0) {
    const uint32_t g = RoundByte(l * 255);
    return g | g << 8 | g << 16;
  }
  const double m2 = l <= 0.5 ? l * (1 + s) : l + s - l * s;
  const double m1 = 2 * l - m2;
  return Component(m1, m2, h + 120) | Component(m1, m2, h) << 8 | Component(m1, m2, h - 120) << 16;
}

SkinOffsets SkinOffsetsFrom(const app::Settings& settings) {
  SkinOffsets o;
  o.hue = 158 - settings.hsvoffset_h;
  o.saturation = std::min(settings.hsvoffset_s - 120, 0);
  o.lightness = settings.hsvoffset_v - 20;
  return o;
}

uint32_t ShiftColour(uint32_t colour, SkinOffsets offsets) {
  colour &= 0xFFFFFF;
  if (offsets.IsZero()) return colour;
  const uint32_t hls = ColourToHls(colour);
  // Any offset wraps the hue into its byte; a large brand value must not spill into saturation.
  int hue = (static_cast<int>(hls & 0xFF) + offsets.hue % 256 + 256) % 256;
  uint32_t saturation = ClampByte(static_cast<int>((hls >> 8) & 0xFF) + offsets.saturation);
  uint32_t lightness = ClampByte(static_cast<int>((hls >> 16) & 0xFF) + offsets.lightness);
  return HlsToColour(static_cast<uint32_t>(hue) | saturation << 8 | lightness << 16);
}

uint32_t SkinAccentColour(SkinOffsets offsets) {
  constexpr uint32_t kAccent = 254 | 244 << 8 | 75 << 16;  // red lowest
  return SwapRedBlue(ShiftColour(SwapRedBlue(kAccent), offsets));
}

}  // namespace vqr::ui

#include "ui/hls_colour.h"

#include <gtest/gtest.h>

#include "app/settings.h"

namespace vqr::ui {
namespace {

TEST(HlsColour, ConvertsWorkedExamples) {
  struct Case {
    uint32_t colour;
    uint32_t hls;
  } cases[] = {
      {0x0000FF, 0x80FFFF},  // c0 alone at full: hue 360 degrees, full saturation, half light
      {0x00FF00, 0x80FF55},  // c1: 120 degrees
      {0xFF0000, 0x80FFAA},  // c2: 240 degrees
      {0x6464C8, 0x9679FF},  // c0 the only largest, the others equal: 360 degrees, not 0
      {0x336699, 0x668015},  // 390 degrees wraps to 30
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ColourToHls(c.colour), c.hls) << std::hex << c.colour;
  }
  EXPECT_EQ(HlsToColour(0x80FFFF), 0x0000FFu);
  EXPECT_EQ(HlsToColour(0x80FF55), 0x00FF00u);
  EXPECT_EQ(HlsToColour(0x80FFAA), 0xFF0000u);
}

TEST(HlsColour, GreysHaveNoHueOrSaturationAndComeBackUnchanged) {
  for (uint32_t g = 0; g < 256; ++g) {
    const uint32_t grey = g | g << 8 | g << 16;
    EXPECT_EQ(ColourToHls(grey), g << 16) << g;
    EXPECT_EQ(HlsToColour(ColourToHls(grey)), grey) << g;
  }
}

TEST(HlsColour, ZeroOffsetsKeepColoursThatTheRoundTripWouldChange) {
  // The packed form rounds: this colour does not survive the trip there and back ...
  const uint32_t colour = 0x336699;
  ASSERT_NE(HlsToColour(ColourToHls(colour)), colour);
  // ... yet an untinted skin keeps it.
  EXPECT_EQ(ShiftColour(colour, {}), colour);
  EXPECT_EQ(ShiftColour(0xFF336699, {}), colour);  // the fourth byte is dropped
}

TEST(HlsColour, HueWrapsAroundAndSaturationAndLightnessStopAtTheirLimits) {
  EXPECT_EQ(ShiftColour(0x336699, {300, 0, 0}), ShiftColour(0x336699, {44, 0, 0}));
  EXPECT_EQ(ShiftColour(0x336699, {-212, 0, 0}), ShiftColour(0x336699, {44, 0, 0}));
  EXPECT_EQ(ShiftColour(0x336699, {0, 0, 400}), 0xFFFFFFu);
  EXPECT_EQ(ShiftColour(0x336699, {0, 0, -400}), 0u);
  const uint32_t grey = ShiftColour(0x336699, {0, -300, 0});
  EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
  EXPECT_EQ(grey & 0xFF, (grey >> 16) & 0xFF);
}

TEST(HlsColour, OffsetsFromTheBrandSettings) {
  struct Case {
    int h, s, v;
    SkinOffsets expected;
  } cases[] = {
      {158, 120, 20, {0, 0, 0}},     // the neutral settings
      {158, 200, 20, {0, 0, 0}},     // saturation above 120 never adds colour
      {0, -34, 20, {158, -154, 0}},  // an unbranded copy
      {200, 100, 60, {-42, -20, 40}},
  };
  for (const Case& c : cases) {
    app::Settings settings;
    settings.hsvoffset_h = c.h;
    settings.hsvoffset_s = c.s;
    settings.hsvoffset_v = c.v;
    EXPECT_EQ(SkinOffsetsFrom(settings), c.expected) << c.h << " " << c.s << " " << c.v;
  }
}

TEST(HlsColour, AccentIsConvertedInPixelOrder) {
  EXPECT_EQ(SkinAccentColour({}), 254u | 244u << 8 | 75u << 16);
  // The unbranded tint: a light blue-grey, red lowest.
  EXPECT_EQ(SkinAccentColour({158, -154, 0}), 130u | 182u << 8 | 199u << 16);
  // Converting in the textbook order instead would give a different colour.
  const uint32_t textbook = ShiftColour(254u | 244u << 8 | 75u << 16, {158, -154, 0});
  EXPECT_NE(SkinAccentColour({158, -154, 0}), textbook);
}

}  // namespace
}  // namespace vqr::ui

/*
 * Checks the toolbar model against worked cases: which buttons each session kind and rights
 * combination shows and at what x, the widths and inner positions of the bar, the slide towards
 * either edge, the name and 4-byte value that keep the bar's top at the relay, and the
 * colour-depth captions. The table-driven tests run their cases in a loop and name a failing case
 * with SCOPED_TRACE or a streamed message.
 */
#include "view/viewer/toolbar_layout.h"

#include <gtest/gtest.h>

namespace vqr::view {
namespace {

using B = ToolbarButton;

// Reduces a layout to its button IDs in order, so a case can compare the packing order without the
// x positions.
std::vector<B> ShownIds(const ToolbarLayout& layout) {
  std::vector<B> ids;
  for (const ToolbarLayout::Placed& p : layout.shown) ids.push_back(p.id);
  return ids;
}

TEST(ToolbarLayoutTest, MasksOfTheSessionKindsAndRights) {
  struct Case {
    const char* name;
    ToolbarSession session;
    ToolbarRights rights;
    bool view_only;
    std::vector<B> shown;
  };
  // Default-constructed rights allow both swapping and file transfer, so `all` is the unrestricted
  // case.
  const ToolbarRights all;
  const Case cases[] = {
      {"ordinary",
       ToolbarSession::kOrdinary,
       all,
       false,
       {B::kUsers, B::kChangeDirection, B::kZoom, B::kFullScreen, B::kColourDepth, B::kFileTransfer,
        B::kExit}},
      {"ordinary without the swap right",
       ToolbarSession::kOrdinary,
       {false, true},
       false,
       {B::kUsers, B::kZoom, B::kFullScreen, B::kColourDepth, B::kFileTransfer, B::kExit}},
      {"ordinary without file transfer",
       ToolbarSession::kOrdinary,
       {true, false},
       false,
       {B::kUsers, B::kChangeDirection, B::kZoom, B::kFullScreen, B::kColourDepth, B::kExit}},
      {"ordinary, view only",
       ToolbarSession::kOrdinary,
       all,
       true,
       {B::kZoom, B::kFullScreen, B::kColourDepth, B::kExit}},
      {"service client",
       ToolbarSession::kServiceClient,
       all,
       false,
       {B::kZoom, B::kFullScreen, B::kColourDepth, B::kFileTransfer, B::kCtrlAltDel, B::kLockScreen,
        B::kExit}},
      {"service client without file transfer",
       ToolbarSession::kServiceClient,
       {true, false},
       false,
       {B::kZoom, B::kFullScreen, B::kColourDepth, B::kCtrlAltDel, B::kLockScreen, B::kExit}},
      {"playback ignores the rights",
       ToolbarSession::kPlayback,
       {false, false},
       false,
       {B::kZoom, B::kFullScreen, B::kPlayBegin, B::kPlayPause, B::kPlayFast, B::kExit}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The service flag is derived from the session kind, because LayoutToolbar shows the two
    // service buttons only when that flag is set.
    const uint32_t mask = ChooseButtonMask(c.session, c.rights);
    const ToolbarLayout layout =
        LayoutToolbar(mask, c.view_only, c.session == ToolbarSession::kServiceClient);
    EXPECT_EQ(ShownIds(layout), c.shown);
    // Packed 50 apart from x = 5, whatever is left out.
    for (size_t i = 0; i < layout.shown.size(); ++i) {
      // Positions depend only on the index in `shown`, so a left-out button leaves no gap: the
      // seventh shown button is at 5 + 6 * 50 = 305.
      EXPECT_EQ(layout.shown[i].x, 5 + 50 * static_cast<int>(i));
    }
  }
}

TEST(ToolbarLayoutTest, PlacesAndSizes) {
  // Without bits 1 and 2 the zoom button comes first.
  const ToolbarLayout no_users = LayoutToolbar(0x3FF & ~3u, false, false);
  EXPECT_EQ(no_users.XOf(B::kZoom), 5);
  EXPECT_EQ(no_users.XOf(B::kUsers), std::nullopt);
  // The service buttons never show outside service-client sessions, whatever the mask holds.
  const ToolbarLayout everything = LayoutToolbar(0xFFFFFFFF, false, false);
  EXPECT_EQ(everything.XOf(B::kCtrlAltDel), std::nullopt);
  EXPECT_EQ(everything.XOf(B::kLockScreen), std::nullopt);
  const ToolbarLayout service = LayoutToolbar(0xFFFFFFFF, false, true);
  // With the service flag all twelve buttons show, so Ctrl-Alt-Del is at index 9 and exit at index
  // 11.
  EXPECT_EQ(service.XOf(B::kCtrlAltDel), 5 + 9 * 50);
  EXPECT_EQ(service.XOf(B::kExit), 5 + 11 * 50);
  // Twelve buttons end at 605, beyond the minimum width: the bar follows them.
  EXPECT_EQ(service.bar_width, 605 + 35);
  EXPECT_EQ(service.toolbar_width, 605 + 15);
  EXPECT_EQ(service.record_x, 605 - 35);
  EXPECT_EQ(service.arrow_x, 605 + 20);
  EXPECT_EQ(service.bar_height, 110);
  // Two buttons: the minimum width holds.
  const ToolbarLayout two = LayoutToolbar(kMaskZoom | kMaskExit, false, false, 360);
  // Zoom and exit end at 105, below 360, so the sizes come from 360: 360 + 35 = 395 and 360 + 20 =
  // 380.
  EXPECT_EQ(two.bar_width, 395);
  EXPECT_EQ(two.arrow_x, 380);
  // View only removes its three bits from the remembered mask too.
  EXPECT_EQ(LayoutToolbar(0x3FF, true, false).mask, 0x3FFu & ~(1u | 2u | 32u));
}

TEST(ToolbarLayoutTest, SlidesInStepsAndStopsAtTheEnds) {
  constexpr int kWidth = 400;  // hidden at 15 - 400 = -385
  struct Case {
    int left;
    bool show;
    int expected;
  };
  // Cases cover a plain step, a step cut short at the hidden edge, staying put at either end, and
  // positions already past an end, which snap to that end.
  const Case cases[] = {
      {0, false, -25}, {-380, false, -385}, {-385, false, -385}, {-385, true, -360},
      {-10, true, 0},  {0, true, 0},        {-500, false, -385}, {40, true, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SlideLeft(c.left, c.show, kWidth), c.expected) << c.left << " " << c.show;
  }
  // Counts ticks from fully shown to the hidden edge; the 100-tick cap ends the loop if that edge
  // is never reached.
  int left = 0, ticks = 0;
  while (left != kHiddenStrip - kWidth && ticks < 100)
    left = SlideLeft(left, false, kWidth), ++ticks;
  EXPECT_EQ(ticks, 16);  // 385 pixels at 25 a tick
}

TEST(ToolbarLayoutTest, BarPositionValueRoundTrip) {
  // The name is the computer, then the screen width, then the suffix.
  EXPECT_EQ(BarPositionName("DESK", 1280), "DESK1280_CHILDPOS");
  // A 40-character computer name is cut so that the whole name is 31 characters.
  EXPECT_EQ(BarPositionName(std::string(40, 'C'), 1280).size(), 31u);
  const std::string value = EncodeBarTop(300);
  ASSERT_EQ(value.size(), 4u);
  EXPECT_EQ(value, std::string("\x01\x00\x2C\x01", 4));  // 1 low, 300 high, little-endian
  // 300 fits a 600-pixel client with a 110-pixel bar, since it lies below 600 - 110 = 490.
  EXPECT_EQ(DecodeBarTop(value, 600, 110), 300);
  struct Case {
    std::string value;
    int client_height;
    std::optional<int> top;
  };
  // Tops are taken only below client height minus bar height, so with 600 and 110 the largest is
  // 489, and a 100-pixel client accepts no top at all; a longer value is read from its first four
  // bytes.
  const Case cases[] = {
      {EncodeBarTop(0), 600, 0},
      {std::string("\x04\x00\x10\x00", 4), 600, 16},            // kinds 1 to 4 are taken
      {std::string("\x05\x00\x10\x00", 4), 600, std::nullopt},  // other kinds are not
      {std::string("\x00\x00\x10\x00", 4), 600, std::nullopt},
      {std::string("\x01\x00\x10", 3), 600, std::nullopt},    // too short
      {EncodeBarTop(300) + std::string(28, '\0'), 600, 300},  // as the relay returns it
      {EncodeBarTop(490), 600, std::nullopt},                 // would reach below the client
      {EncodeBarTop(489), 600, 489},
      {EncodeBarTop(100), 100, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeBarTop(c.value, c.client_height, 110), c.top);
  EXPECT_EQ(DecodeBarTop(EncodeBarTop(-5), 600, 110), 0);  // kept inside the field
}

TEST(ToolbarLayoutTest, DepthCaptions) {
  // Depth in bits becomes a colour count: 4 bits give 16, 8 bits 256, 16 bits 65K.
  EXPECT_EQ(DepthCaption(4), "16");
  EXPECT_EQ(DepthCaption(8), "256");
  EXPECT_EQ(DepthCaption(16), "65K");
}

}  // namespace
}  // namespace vqr::view

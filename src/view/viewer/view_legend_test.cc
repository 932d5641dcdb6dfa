/*
 * Checks that the legend skips the own participant, adds the mode flags, picks colours modulo 11
 * and scales scroll-mode areas by the thumbnail ratio.
 */
#include "view/viewer/view_legend.h"

#include <gtest/gtest.h>

namespace vqr::view {
namespace {

TEST(ViewLegendTest, OthersWithTheirFlagsColoursAndScaledAreas) {
  ViewInfoTable infos;
  infos.Store({1, 2, false, false, {0, 0, 800, 600}});  // this participant: left out
  infos.Store({3, 2, false, true, {480, 424, 1280, 1024}});
  infos.Store({12, 2, true, true, {}});
  auto name = [](int32_t p) { return "P" + std::to_string(p); };
  const auto legend = BuildLegend(infos, 1, name, {1280, 1024}, {320, 256});
  // 1280x1024 to 320x256 divides by 4, so 480 and 424 become 120 and 106; zoomed participant 12
  // has no outline and takes colour 12 % 11 = 1.
  const std::vector<LegendEntry> expected{
      {3, "P3 HIRES", {128, 128, 0}, platform::Rect{120, 106, 320, 256}},
      {12, "P12 ZOOM HIRES", {0, 128, 0}, std::nullopt},
  };
  EXPECT_EQ(legend, expected);
  EXPECT_EQ(ParticipantColour(10), (Rgb{250, 0, 250}));
  EXPECT_EQ(ParticipantColour(11), (Rgb{128, 0, 0}));
  EXPECT_EQ(ParticipantColour(3), ParticipantColour(14));
  EXPECT_EQ(ParticipantColour(8), (Rgb{0, 0, 255}));
  EXPECT_EQ(ParticipantColour(-1), ParticipantColour(10));
}

}  // namespace
}  // namespace vqr::view

/*
 * Turns the stored ViewInfos into legend entries for the remote view. Each other participant with
 * a view gets its name with its mode flags and a colour from a fixed table; in scroll mode it also
 * gets its visible area scaled into thumbnail pixels.
 */
#include "view/viewer/view_legend.h"

#include <array>

namespace vqr::view {

Rgb ParticipantColour(int32_t participant) {
  static constexpr std::array<Rgb, 11> kColours{{{128, 0, 0},
                                                 {0, 128, 0},
                                                 {0, 0, 128},
                                                 {128, 128, 0},
                                                 {128, 0, 128},
                                                 {0, 128, 128},
                                                 {250, 0, 0},
                                                 {0, 250, 0},
                                                 {0, 0, 255},
                                                 {250, 250, 0},
                                                 {250, 0, 250}}};
  const int32_t i = participant % 11;
  // C++ % keeps the sign of the dividend, so -1 % 11 is -1, which is shifted to index 10.
  return kColours[i < 0 ? i + 11 : i];
}

std::vector<LegendEntry> BuildLegend(const ViewInfoTable& infos, int32_t own,
                                     const std::function<std::string(int32_t)>& name_of,
                                     Size remote, Size thumbnail) {
  std::vector<LegendEntry> legend;
  for (int32_t p = 0; p < kViewInfoPlaces; ++p) {
    if (p == own) continue;
    const auto info = infos.Get(p);
    if (!info) continue;
    LegendEntry e;
    e.participant = p;
    e.text = name_of(p);
    if (info->zoom) e.text += " ZOOM";
    if (info->high_colour) e.text += " HIRES";
    e.colour = ParticipantColour(p);
    // Zoomed viewers get no outline, and neither does a zero remote size, which would otherwise be
    // divided by.
    if (!info->zoom && remote.width > 0 && remote.height > 0) {
      auto sx = [&](int32_t v) {
        // Widening to 64 bits keeps v times the thumbnail size from overflowing; the result
        // truncates, so 424 * 256 / 1024 gives 106.
        return static_cast<int32_t>(int64_t{v} * thumbnail.width / remote.width);
      };
      auto sy = [&](int32_t v) {
        return static_cast<int32_t>(int64_t{v} * thumbnail.height / remote.height);
      };
      e.outline = platform::Rect{sx(info->visible.left), sy(info->visible.top),
                                 sx(info->visible.right), sy(info->visible.bottom)};
    }
    legend.push_back(std::move(e));
  }
  return legend;
}

}  // namespace vqr::view

// What the showing side's remote view draws for the other participants: a legend line per viewer
// ("name ZOOM HIRES" in the participant's colour) and, for viewers in scroll mode, the outline of
// the area they see, scaled to the thumbnail.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_types.h"
#include "view/viewer/view_geometry.h"
#include "view/viewer/view_info_table.h"

namespace vqr::view {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  bool operator==(const Rgb&) const = default;
};

// A participant's colour: an 11-entry table by participant ID modulo 11.
Rgb ParticipantColour(int32_t participant);

struct LegendEntry {
  int32_t participant = 0;
  std::string text;
  Rgb colour;
  std::optional<platform::Rect> outline;  // thumbnail pixels, right and bottom exclusive
  bool operator==(const LegendEntry&) const = default;
};

// Every participant except `own` (0 ... 64) with a stored ViewInfo, in participant order. The
// visible areas are scaled from `remote` to `thumbnail`.
std::vector<LegendEntry> BuildLegend(const ViewInfoTable& infos, int32_t own,
                                     const std::function<std::string(int32_t)>& name_of,
                                     Size remote, Size thumbnail);

}  // namespace vqr::view

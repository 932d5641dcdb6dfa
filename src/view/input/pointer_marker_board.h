// The markers that show on this screen where the participants without control point: one per
// other participant, built from the participant names whenever the showing side starts or the
// participants change, moved by the mouse records those participants send, each a named arrow in
// the participant's colour (or the one colour of the showcursorcolor setting) that hides itself
// 4 s after its last move. With disableshowcursor there are none; with clickshowcursor only
// button records move them.
//
// Threads: Build and Remove from the control thread or the event poll, MoveMarker on the packet
// layer's receiving thread; the windows are handed every change without waiting. One lock guards
// which participants have a marker; the windows are called with it held and must not block.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/screen_types.h"
#include "session/message_types.h"
#include "session/participant_table.h"
#include "view/input/pointer_markers.h"
#include "view/viewer/view_legend.h"

namespace vqr::view {

struct MarkerSpec {
  int32_t id = 0;
  std::string name;  // code page 1252
  Rgb colour;
  bool operator==(const MarkerSpec&) const = default;
};

// The marker windows; implementations hand the work to the windows' thread and return at once.
class MarkerWindows {
 public:
  virtual ~MarkerWindows() = default;
  // Destroys every marker and makes `markers` (hidden until their first move).
  virtual void ReplaceMarkers(std::vector<MarkerSpec> markers) = 0;
  // Moves the marker of participant `id` with its top-left corner to `p` (desktop pixels) and
  // shows it for 4 s.
  virtual void MoveMarker(int32_t id, platform::Point p) = 0;
};

struct MarkerOptions {
  bool disabled = false;                 // disableshowcursor
  bool click_only = false;               // clickshowcursor
  uint32_t colour_setting = 0xFFFFFFFF;  // showcursorcolor
};

// A marker's colour: the participant's own while the setting is above FFFFFF, else the setting
// read with red in its lowest byte.
Rgb MarkerColour(uint32_t colour_setting, int32_t participant);

class PointerMarkerBoard final : public PointerMarkers {
 public:
  // `windows` must outlive this. `own_id` gives this participant's ID, `names` the participant
  // names as the session holds them.
  PointerMarkerBoard(MarkerWindows& windows, MarkerOptions options, std::function<int32_t()> own_id,
                     std::function<session::ParticipantTable()> names);

  void BuildPointerMarkers();
  void RemovePointerMarkers();

  // MovePointerMarker: x, y on the desktop.
  void MoveMarker(uint8_t sender, int32_t x, int32_t y, bool button) override;

 private:
  MarkerWindows& windows_;
  const MarkerOptions options_;
  const std::function<int32_t()> own_id_;
  const std::function<session::ParticipantTable()> names_;
  std::mutex mu_;  // guards marked_ and built_
  std::array<bool, session::kMaxParticipants> marked_{};
  std::optional<std::vector<MarkerSpec>> built_;  // none after a removal
};

}  // namespace vqr::view

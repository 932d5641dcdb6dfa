/*
 * Keeps the marker windows in step with the session's participants. Build sends a new set only
 * when it differs from the last one. Move reaches the windows only for IDs flagged in that set.
 * Both Build and Remove replace the flags and the remembered set under mu_, which MoveMarker also
 * takes.
 */
#include "view/input/pointer_marker_board.h"

namespace vqr::view {

Rgb MarkerColour(uint32_t colour_setting, int32_t participant) {
  // Any value above 0xFFFFFF, such as the default 0xFFFFFFFF, picks the participant's colour.
  // 0x0000FF gives red 255, green 0, blue 0.
  if (colour_setting > 0xFFFFFF) return ParticipantColour(participant);
  return {static_cast<uint8_t>(colour_setting), static_cast<uint8_t>(colour_setting >> 8),
          static_cast<uint8_t>(colour_setting >> 16)};
}

PointerMarkerBoard::PointerMarkerBoard(MarkerWindows& windows, MarkerOptions options,
                                       std::function<int32_t()> own_id,
                                       std::function<session::ParticipantTable()> names)
    : windows_(windows), options_(options), own_id_(std::move(own_id)), names_(std::move(names)) {}

void PointerMarkerBoard::BuildPointerMarkers() {
  std::vector<MarkerSpec> markers;
  std::array<bool, session::kMaxParticipants> marked{};
  // When markers are disabled, the list stays empty, so the windows are told to keep no markers.
  if (!options_.disabled) {
    // Copies: no session lock is held while the windows are told.
    const session::ParticipantTable names = names_();
    const int32_t own = own_id_();
    for (int i = 0; i < session::ParticipantTable::kRecords; ++i) {
      const int32_t id = names.IdAt(i);
      // This skips unused or invalid IDs, this participant and repeats of an ID, since marked also
      // indexes by ID.
      if (id <= 0 || id == own || id >= session::kMaxParticipants || marked[id]) continue;
      marked[id] = true;
      markers.push_back({id, names.UserNameAt(i), MarkerColour(options_.colour_setting, id)});
    }
  }
  std::lock_guard lock(mu_);
  // The same participants under the same names keep their markers where they are.
  if (built_ && *built_ == markers) return;
  marked_ = marked;
  built_ = markers;
  windows_.ReplaceMarkers(std::move(markers));
}

void PointerMarkerBoard::RemovePointerMarkers() {
  std::lock_guard lock(mu_);
  marked_ = {};
  built_.reset();
  windows_.ReplaceMarkers({});
}

void PointerMarkerBoard::MoveMarker(uint8_t sender, int32_t x, int32_t y, bool button) {
  if (options_.disabled || (options_.click_only && !button)) return;
  // sender indexes marked_, so IDs past the array are dropped.
  if (sender >= session::kMaxParticipants) return;
  std::lock_guard lock(mu_);
  if (marked_[sender]) windows_.MoveMarker(sender, {x, y});
}

}  // namespace vqr::view

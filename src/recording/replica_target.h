// Plays recorded messages into the viewing side's replicas: screen messages (type 2) go to the
// frame buffer as a recording's (the index as it stands, no sender check), cursor messages (type
// 128) to the remote pointers as coming from the participant whose screen is shown, which is the
// screen described last (as the viewer selects it) until it closes or the player rewinds.
//
// Threads: the player's (PlayRecord, ShowNothing); shown_screen from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

#include "recording/player.h"
#include "view/viewing/cursor_receiver.h"
#include "view/viewing/screen_viewing.h"

namespace vqr::recording {

class ReplicaTarget final : public PlaybackTarget {
 public:
  // `viewing` must outlive this; `cursor` may be null (no pointers); `show_nothing` (may be
  // empty) makes the viewer show no screen.
  ReplicaTarget(view::viewing::ScreenViewing& viewing, view::viewing::CursorReceiver* cursor,
                std::function<void()> show_nothing);

  void PlayRecord(int32_t type, std::span<const uint8_t> bytes) override;
  void ShowNothing() override;

  // The screen shown, -1 for none.
  int32_t shown_screen() const { return shown_.load(); }

 private:
  view::viewing::ScreenViewing& viewing_;
  view::viewing::CursorReceiver* const cursor_;
  const std::function<void()> show_nothing_;
  std::atomic<int32_t> shown_{-1};
};

}  // namespace vqr::recording

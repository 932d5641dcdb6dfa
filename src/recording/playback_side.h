// The viewing side in playback mode: wraps the viewer so that, when the program plays a recording,
// starting the viewer loads the recording and starts the player (playing at once), and closing
// it stops the player before the window goes. Outside playback it only passes the calls on.
//
// Threads: StartViewer and CloseViewer on the program's control thread; the buttons and the
// status readers from any thread (the Qt thread).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/subsystems.h"
#include "recording/player.h"
#include "recording/recording_format.h"
#include "recording/replica_target.h"

namespace vqr::recording {

class PlaybackSide final : public app::ViewerWindow {
 public:
  // `viewer` and `target` must outlive this. `playback_file` says, when the viewer starts, which
  // recording to play; empty: not playing back.
  PlaybackSide(app::ViewerWindow& viewer, PlaybackTarget& target,
               std::function<std::string()> playback_file);
  ~PlaybackSide() override;

  // False when the recording cannot be loaded any more, or the viewer cannot start.
  bool StartViewer() override;
  void CloseViewer() override;

  // The buttons; nothing while no player runs. PlayPause: true when it paused.
  void PlayBegin();
  bool PlayPause();
  bool PlayFast();
  // The player's state and fast-forward flag for the status line (Rewound while none runs).
  PlayerState state() const;
  bool fast_forward() const;

 private:
  app::ViewerWindow& viewer_;
  PlaybackTarget& target_;
  const std::function<std::string()> playback_file_;
  std::optional<LoadedRecording> recording_;  // control thread
  std::shared_ptr<Player> player_;            // set and reset by the control thread
  mutable std::mutex mu_;                     // guards player_ against the buttons
};

}  // namespace vqr::recording

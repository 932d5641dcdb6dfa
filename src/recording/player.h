// The player of a recording: walks the event records in their recorded rhythm and hands each to
// a PlaybackTarget (the viewer's replicas and remote pointer). Five states:
//
//   0 Rewound   nothing shown, position at the first record, waits for play (500 ms rounds)
//   1 Paused    holds the position (100 ms rounds)
//   2 Playing   plays the records: record k comes t(k) - t(k-1) after record k-1, a quarter of
//               that in fast forward; the first record after a start, pause, end or rewind at once
//   3 Stopping  the thread ends
//   4 Ended     position at the first record, fast forward off, waits for play (100 ms rounds)
//
// Every requested state wakes the player's wait, so pause, rewind and stop act at once; toggling
// fast forward does not, so a wait already running keeps its length.
//
// Records the writer never makes get these answers: a record with no bytes takes its time but is
// not handed on; a record whose bytes run past the end ends the recording there (as a recording
// that was never stopped ends where its last whole record ends); a gap that is negative or not a
// number is no gap (the record plays at once); a gap longer than a day is cut to a day.
//
// Threads: the player's own (Start to Stop) runs Step; the buttons (RequestState, PlayPause,
// ToggleFastForward) and the status readers from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "app/auto_reset_event.h"

namespace vqr::recording {

enum class PlayerState : int32_t {
  kRewound = 0,
  kPaused = 1,
  kPlaying = 2,
  kStopping = 3,
  kEnded = 4,
};

// Where the played records go. Called on the player's thread.
class PlaybackTarget {
 public:
  virtual ~PlaybackTarget() = default;
  // One recorded message of type 2 or 128 (another type is handed on as it is; the target drops
  // what it does not know).
  virtual void PlayRecord(int32_t type, std::span<const uint8_t> bytes) = 0;
  // Rewound: no screen is shown, the view turns grey.
  virtual void ShowNothing() = 0;
};

// The player's waits: the real one waits on the player's event; tests count and steer them.
class PlayerWait {
 public:
  virtual ~PlayerWait() = default;
  // Waits up to `limit`; true when woken early by Wake.
  virtual bool Wait(std::chrono::milliseconds limit) = 0;
  virtual void Wake() = 0;
};

class Player {
 public:
  static constexpr std::chrono::milliseconds kRewoundWait{500};
  static constexpr std::chrono::milliseconds kIdleWait{100};
  static constexpr std::chrono::milliseconds kLongestGap{24 * 3600 * 1000};

  // `data` (the event records after the magic) and `target` must outlive the player. `wait`:
  // null for the real event.
  Player(std::span<const uint8_t> data, PlaybackTarget& target,
         std::unique_ptr<PlayerWait> wait = nullptr);
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  // Starts the player's thread (in state Rewound until a state is requested).
  void Start();
  // Requests Stopping, wakes the player and waits for its thread.
  void Stop();

  // Stores the requested state and wakes the player.
  void RequestState(PlayerState state);
  // The play/pause button: pauses while playing, else plays. Returns true when it paused.
  bool PlayPause();
  // The fast-forward button: toggles the flag without waking the player; returns the new flag.
  bool ToggleFastForward();

  PlayerState current_state() const { return current_.load(); }
  PlayerState requested_state() const { return requested_.load(); }
  bool fast_forward() const { return fast_forward_.load(); }
  // Offset of the next record in the data.
  size_t position() const { return position_.load(); }

  // One round of the loop: takes the requested state, acts on it, waits as the state says.
  // False once Stopping was reached. Called by the player's thread; tests call it directly.
  bool Step();

 private:
  void Wait(std::chrono::milliseconds limit) { wait_->Wait(limit); }

  const std::span<const uint8_t> data_;
  PlaybackTarget& target_;
  std::unique_ptr<PlayerWait> wait_;
  std::atomic<PlayerState> requested_{PlayerState::kRewound};
  std::atomic<PlayerState> current_{PlayerState::kRewound};
  std::atomic<bool> fast_forward_{false};
  std::atomic<size_t> position_{0};
  std::optional<double> last_time_;  // player thread only
  std::thread thread_;
};

// The real wait: an auto-reset event.
class EventWait final : public PlayerWait {
 public:
  bool Wait(std::chrono::milliseconds limit) override { return event_.Wait(limit); }
  void Wake() override { event_.Signal(); }

 private:
  app::AutoResetEvent event_;
};

// The status word of `state` as the viewer shows it after "Playback ".
const char* PlayerStatusWord(PlayerState state);

}  // namespace vqr::recording

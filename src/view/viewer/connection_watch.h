// Tells a silent connection from a healthy one: every reception restarts a 13-second timer; when
// it runs out outside playback the connection counts as broken until the next reception.
// Thread-safe: receptions come from the message thread, checks from the window's timer.
#pragma once

#include <chrono>
#include <mutex>

namespace vqr::view {

class ConnectionWatch {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::seconds kSilenceLimit{13};

  // The watch starts at `now`, as if something had just been received. `limit` is the silence
  // that counts as broken (tests shorten it).
  explicit ConnectionWatch(Clock::time_point now, std::chrono::milliseconds limit = kSilenceLimit)
      : limit_(limit), last_reception_(now) {}

  // A reception: restarts the timer. True when this cleared the broken state.
  bool Received(Clock::time_point now);

  // Whether the connection is broken at `now`. During playback nothing counts as silence. True
  // in the result's `changed` when this call marked it broken.
  struct State {
    bool broken = false;
    bool changed = false;
  };
  State Check(Clock::time_point now, bool playback);

  bool broken() const;

 private:
  const std::chrono::milliseconds limit_;
  mutable std::mutex mu_;  // guards everything below
  Clock::time_point last_reception_;
  bool broken_ = false;
};

}  // namespace vqr::view

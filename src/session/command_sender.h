// Sending participant commands and waiting for their acknowledgements. Only one sender waits for
// an acknowledgement at a time (the command mutex); the others wait for the mutex within their own
// time limit. Thread-safe.
//
// Time limits are in milliseconds: 0 means 30000, a negative limit means no limit. A wait for an
// acknowledgement also ends, unacknowledged, once the session has ended: nobody is left to answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "app/session_state.h"
#include "app/startup_options.h"
#include "session/packet_link.h"
#include "session/session_membership.h"

namespace vqr::session {

class CommandSender {
 public:
  static constexpr int kDefaultLimitMs = 30000;

  // Nothing is sent in playback mode (read from `options` at each call). All must outlive the
  // sender.
  CommandSender(PacketLink& packets, SessionMembership& membership, const app::SessionState& state,
                const app::StartupOptions& options);

  // `code` to every other participant of the list in turn; true only when every one acknowledged
  // within its limit (one that fails does not stop the others).
  bool SendCommand(int32_t code, int limit_ms);
  // True when participant `id` acknowledged `code` within the limit.
  bool SendCommandTo(int32_t code, int id, int limit_ms);
  // Sends `code` to `destination` (0: all) without waiting: for the commands nobody acknowledges.
  bool PostCommand(int32_t code, uint8_t destination);
  // Sends the acknowledgement of `code` to all participants; a failure is ignored.
  void Acknowledge(int32_t code);

  // An acknowledgement of `code` arrived (from anyone): wakes the waiter when it awaits `code`.
  void AcknowledgementArrived(int32_t code);
  // Ends the wait in progress and every later one at once (shut-down).
  void Abort();

 private:
  bool WaitForAcknowledgement(int limit_ms);
  bool playback() const { return options_.mode == app::StartMode::kPlayback; }

  PacketLink& packets_;
  SessionMembership& membership_;
  const app::SessionState& state_;
  const app::StartupOptions& options_;
  std::timed_mutex command_mutex_;  // one sender awaits an acknowledgement at a time
  std::mutex command_lock_;         // guards awaited_ and acknowledged_; taken after the mutex
  std::condition_variable ack_event_;
  int32_t awaited_ = 0;  // the code awaited; 0: none
  bool acknowledged_ = false;
  bool aborted_ = false;
};

}  // namespace vqr::session

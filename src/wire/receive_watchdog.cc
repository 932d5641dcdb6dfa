/*
 * Ends the session when reception stalls: NoteReception stores the last time as a count, and Tick
 * compares it with kSilenceLimit.
 */
#include "wire/receive_watchdog.h"

namespace vqr::wire {

ReceiveWatchdog::ReceiveWatchdog(PacketLayerHost& host,
                                 std::function<void(std::string_view)> log_line)
    : host_(host), log_line_(std::move(log_line)) {}

void ReceiveWatchdog::Reset() { received_ = false; }

void ReceiveWatchdog::NoteReception(MonotonicClock::TimePoint now) {
  last_reception_ = now.time_since_epoch().count();
  received_ = true;
}

bool ReceiveWatchdog::Tick(MonotonicClock::TimePoint now) {
  // Before the first reception after Reset, there is nothing to time.
  if (!received_) return true;
  const MonotonicClock::TimePoint last{MonotonicClock::Duration(last_reception_.load())};
  if (now - last <= kSilenceLimit) return true;
  if (log_line_) log_line_("Nothing received for 120 seconds: ending the session.");
  // Calls EndSession with restart false, and Tick returns false.
  host_.EndSession(kEveryReason, /*restart=*/false);
  return false;
}

}  // namespace vqr::wire

// Ends the session when nothing arrived from the relay for more than 120 seconds, once something
// had arrived at all.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include "wire/monotonic_clock.h"
#include "wire/packet_layer_host.h"

namespace vqr::wire {

// Thread-safe: receptions are noted on the channel's reading thread, ticks run on the watchdog's.
class ReceiveWatchdog {
 public:
  static constexpr std::chrono::seconds kSilenceLimit{120};
  // SessionEnded with every reason bit.
  static constexpr uint32_t kEveryReason = 0xFFFFFFFFu;

  ReceiveWatchdog(PacketLayerHost& host, std::function<void(std::string_view)> log_line);

  // Nothing received yet.
  void Reset();
  void NoteReception(MonotonicClock::TimePoint now);
  // Returns false once it has ended the session; the watchdog's work is then done.
  bool Tick(MonotonicClock::TimePoint now);

 private:
  PacketLayerHost& host_;
  std::function<void(std::string_view)> log_line_;
  std::atomic<bool> received_{false};
  std::atomic<MonotonicClock::Duration::rep> last_reception_{0};  // since the clock's epoch
};

}  // namespace vqr::wire

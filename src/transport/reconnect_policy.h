// When a broken relay link may be restored: the "has connected" state, the count of reconnect
// waits since the link last worked, and the waits themselves, each shown with the "connection
// lost" notice that the user may cancel. Every channel and every exchange asks it.
//
// Thread-safe: several channels may wait at once, each its own wait, each counting its own
// attempt. One lock guards the counters and the cancel and stop flags.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "transport/log_sink.h"
#include "transport/status_display.h"
#include "wire/packet_layer_host.h"

namespace vqr::transport {

class ReconnectPolicy {
 public:
  // `host` (whether and why the session ended) and `status` must outlive the policy.
  // `lost_text` is the notice's text (CONNLOST in the user's language). After `max_waits` waits of
  // `wait` without a working link the next call gives up and ends the session.
  ReconnectPolicy(wire::PacketLayerHost& host, StatusDisplay& status, std::string lost_text,
                  LogSink log, std::chrono::milliseconds wait, int max_waits);

  // True when the caller should try again (after one wait), false when it must give up: the
  // session has ended, the network is stopping, no connection was ever made, too many waits went
  // by without a working link (this ends the session with reason bit 2), or the user cancelled
  // the notice (likewise).
  bool Reconnect();
  // A write or read succeeded: resets the wait count; after waits, closes the notice and counts a
  // successful reconnect. Does nothing once the session has ended.
  void LinkWorks();

  void SetHasConnected() { has_connected_ = true; }
  bool HasConnected() const { return has_connected_.load(); }

  // The notice's cancel action: every wait in progress ends the session.
  void Cancel();
  // The network is being taken down: waits in progress end and every later call returns false
  // without ending the session. Resume undoes it (a new start of the network).
  void Stop();
  void Resume();

  int attempts() const;
  int successful_reconnects() const;

 private:
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }
  void GiveUp();

  wire::PacketLayerHost& host_;
  StatusDisplay& status_;
  const std::string lost_text_;
  const LogSink log_;
  const std::chrono::milliseconds wait_;
  const int max_waits_;
  std::atomic<bool> has_connected_{false};

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable wake_;
  int attempts_ = 0;
  int successful_reconnects_ = 0;
  bool cancelled_ = false;
  bool stopping_ = false;
};

}  // namespace vqr::transport

/*
 * Decides, each time a relay link breaks, whether the caller may wait and retry. Reconnect counts
 * an attempt under mutex_, shows the lost notice, then waits on wake_ until wait_ runs out or
 * Cancel or Stop sets its flag and notifies. LinkWorks puts the count back to zero. GiveUp ends
 * the session with kEndedPacketsLost and asks for a restart. After that, Reconnect and LinkWorks
 * return early because SessionEndedReasons is no longer 0.
 */
#include "transport/reconnect_policy.h"

#include "app/session_state.h"

namespace vqr::transport {

ReconnectPolicy::ReconnectPolicy(wire::PacketLayerHost& host, StatusDisplay& status,
                                 std::string lost_text, LogSink log, std::chrono::milliseconds wait,
                                 int max_waits)
    : host_(host),
      status_(status),
      lost_text_(std::move(lost_text)),
      log_(std::move(log)),
      wait_(wait),
      max_waits_(max_waits) {}

void ReconnectPolicy::GiveUp() { host_.EndSession(app::kEndedPacketsLost, /*restart=*/true); }

bool ReconnectPolicy::Reconnect() {
  // This is logged before any check, so every call shows in the log, even a refused one.
  Log("Reconnect signalled.");
  if (host_.SessionEndedReasons() != 0) return false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
  }
  if (!has_connected_) {
    Log("Failed. Never connected.");
    return false;
  }
  {
    std::lock_guard lock(mutex_);
    // With max_waits 3, calls one to three raise the count to 3 and wait, and the fourth gives up.
    // Concurrent channels share this count. It returns to zero only through LinkWorks or Resume.
    if (attempts_ >= max_waits_) {
      Log("Reconnect failed. Already too many attempts.");
      Log("Reconnect given up after " + std::to_string(attempts_) +
          " attempts: the session ends (reason 2).");
      GiveUp();
      return false;
    }
    ++attempts_;
    Log("Reconnect attempt " + std::to_string(attempts_) + " of " + std::to_string(max_waits_) +
        ".");
  }
  Log("Sleeping ...");
  // The notice is shown before mutex_ is taken, so a display that runs its cancel action at once
  // does not block on Cancel's lock.
  status_.ShowStatus(lost_text_, [this] { Cancel(); });
  std::unique_lock lock(mutex_);
  // The predicate ends the wait at once when the flag was set before waiting. cancelled_ stays set
  // until Resume. stopping_ is tested first, so a stop wins over a cancel and leaves the session
  // running.
  wake_.wait_for(lock, wait_, [this] { return cancelled_ || stopping_; });
  if (stopping_) return false;
  if (cancelled_) {
    lock.unlock();
    Log("Reconnect cancelled by the user: the session ends (reason 2).");
    GiveUp();
    return false;
  }
  lock.unlock();
  Log("Sleeped.");
  return true;
}

void ReconnectPolicy::LinkWorks() {
  if (host_.SessionEndedReasons() != 0) return;
  int took = 0;
  {
    std::lock_guard lock(mutex_);
    // Only a link preceded by waits counts as a reconnect. With zero attempts, nothing changes and
    // the notice is left alone.
    if (attempts_ != 0) {
      took = attempts_;
      ++successful_reconnects_;
      attempts_ = 0;
    }
  }
  if (took != 0) {
    Log("Successfully reconnected.");
    Log("The link works again after " + std::to_string(took) + " reconnect attempt" +
        (took == 1 ? "." : "s."));
    status_.CloseStatus();
  }
}

void ReconnectPolicy::Cancel() {
  {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
  }
  wake_.notify_all();
}

void ReconnectPolicy::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

// successful_reconnects_ and has_connected_ are kept.
void ReconnectPolicy::Resume() {
  std::lock_guard lock(mutex_);
  stopping_ = false;
  cancelled_ = false;
  attempts_ = 0;
}

int ReconnectPolicy::attempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

int ReconnectPolicy::successful_reconnects() const {
  std::lock_guard lock(mutex_);
  return successful_reconnects_;
}

}  // namespace vqr::transport

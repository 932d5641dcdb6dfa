/*
 * Runs the event poll on one thread. Run waits for Release or Stop, takes its own relay
 * connection, and polls until a poll fails or stop_ is set, passing each event to the callbacks.
 * Stop and Run coordinate through mu_ and changed_. finished_ is set only after the connection is
 * released.
 */
#include "session/event_poll_worker.h"

namespace vqr::session {

EventPollWorker::EventPollWorker(SessionRequests& requests, Callbacks callbacks)
    : requests_(requests), callbacks_(std::move(callbacks)) {}

// Waits zero ms for the flag but still joins, so destruction blocks until a running exchange
// returns.
EventPollWorker::~EventPollWorker() { Stop(std::chrono::milliseconds(0)); }

void EventPollWorker::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] { Run(); });
}

void EventPollWorker::Release() {
  std::lock_guard lock(mu_);
  released_ = true;
  changed_.notify_all();
}

bool EventPollWorker::Stop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  stop_ = true;
  changed_.notify_all();
  if (!thread_.joinable()) return true;
  const bool in_time = changed_.wait_for(lock, wait, [this] { return finished_; });
  // Unlocked before joining, because the thread needs mu_ to set finished_.
  lock.unlock();
  if (thread_.joinable()) thread_.join();
  return in_time;
}

void EventPollWorker::Run() {
  auto finish = [this] {
    std::lock_guard lock(mu_);
    finished_ = true;
    changed_.notify_all();
  };
  {
    std::unique_lock lock(mu_);
    changed_.wait(lock, [this] { return released_ || stop_; });
    // If stopped before release, the thread finishes without a connection or any callback.
    if (stop_) {
      finished_ = true;
      changed_.notify_all();
      return;
    }
  }
  std::unique_ptr<RelayLease> connection = requests_.relay().AcquireConnection();
  if (!connection) {
    if (!leaving_) callbacks_.end_session(1);
    return finish();
  }
  for (;;) {
    RelayEventNotice event;
    RelayReply reply = requests_.EventPoll(*connection, &event);
    if (!reply.accepted()) {
      bool expected;
      {
        std::lock_guard lock(mu_);
        expected = stop_ || leaving_;
      }
      if (!expected) callbacks_.end_session(1);
      break;
    }
    // The callbacks run without mu_ held, and stop_ is checked only after them. A Stop during a
    // poll therefore lets that poll's event through first.
    if (callbacks_.alive) callbacks_.alive();
    if (callbacks_.event) callbacks_.event(event);
    std::lock_guard lock(mu_);
    if (stop_) break;
  }
  // Released before finished_ is set, so a Stop that returns in time finds the connection already
  // given back.
  connection.reset();
  finish();
}

}  // namespace vqr::session

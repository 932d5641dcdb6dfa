/*
 * Runs the keep-alive poll. StartOnce starts Run at most once, under mu_. Run polls on its own
 * connection, then waits for period_ or for Stop. Stop sets stop_, waits up to its limit for
 * finished_, and joins.
 */
#include "session/keep_alive_poll_worker.h"

namespace vqr::session {

KeepAlivePollWorker::KeepAlivePollWorker(SessionRequests& requests,
                                         std::function<void(uint32_t)> end_session,
                                         std::chrono::milliseconds period)
    : requests_(requests), end_session_(std::move(end_session)), period_(period) {}

KeepAlivePollWorker::~KeepAlivePollWorker() { Stop(std::chrono::milliseconds(0)); }

void KeepAlivePollWorker::StartOnce() {
  std::lock_guard lock(mu_);
  if (started_ || stop_) return;
  started_ = true;
  thread_ = std::thread([this] { Run(); });
}

bool KeepAlivePollWorker::Stop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  stop_ = true;
  changed_.notify_all();
  // If the thread never started, there is nothing to wait for and the result counts as in time.
  const bool in_time = !started_ || changed_.wait_for(lock, wait, [this] { return finished_; });
  // The handle is moved out under mu_, so two Stop calls never join the same thread.
  std::thread thread = std::move(thread_);
  lock.unlock();
  if (thread.joinable()) thread.join();
  return in_time;
}

void KeepAlivePollWorker::Run() {
  std::unique_ptr<RelayLease> connection = requests_.relay().AcquireConnection();
  std::unique_lock lock(mu_);
  while (!stop_) {
    lock.unlock();
    // A missing connection counts as a failed poll. The lock is dropped around the poll so Stop
    // can set its flag meanwhile.
    const bool ok = connection && requests_.KeepAlivePoll(*connection);
    lock.lock();
    if (!ok) {
      // A failure after Stop or ExpectRefusal ends nothing.
      if (!leaving_ && !stop_) {
        lock.unlock();
        end_session_(1);
        lock.lock();
      }
      break;
    }
    // With the default period, the next poll starts 20 s after the last one returned. Stop cuts
    // this pause short.
    changed_.wait_for(lock, period_, [this] { return stop_; });
  }
  finished_ = true;
  changed_.notify_all();
  lock.unlock();
  connection.reset();
}

}  // namespace vqr::session

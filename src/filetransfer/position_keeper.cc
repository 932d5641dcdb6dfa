/*
 * Queues a window's saved-place reads and writes under `mu_` for one worker thread. Fetch and
 * Store build jobs, and Post queues them and starts the thread on the first job. Run takes the
 * jobs in order, and Stop marks stopping, lets Run finish the writes and joins it.
 */
#include "filetransfer/position_keeper.h"

#include <utility>

namespace vqr::filetransfer {

PositionKeeper::PositionKeeper(FetchValue fetch, StoreValue store)
    : fetch_(std::move(fetch)), store_(std::move(store)) {}

PositionKeeper::~PositionKeeper() { Stop(); }

void PositionKeeper::Fetch(const std::string& name,
                           std::function<void(const std::string& value)> done) {
  if (!fetch_) return;
  Post(Job{name, std::nullopt, std::move(done)});
}

void PositionKeeper::Store(const std::string& name, const std::string& value) {
  if (!store_) return;
  Post(Job{name, value, nullptr});
}

void PositionKeeper::Post(Job job) {
  {
    std::lock_guard lock(mu_);
    if (stopping_) return;
    // Only writes merge. A waiting write of "a"=1 takes "3" in place and keeps its queue position,
    // so a read queued after it sees the newer value.
    if (job.value) {
      for (Job& waiting : jobs_) {
        if (waiting.value && waiting.name == job.name) {
          waiting.value = std::move(job.value);
          return;
        }
      }
    }
    jobs_.push_back(std::move(job));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  cv_.notify_one();
}

void PositionKeeper::Stop() {
  std::thread thread;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    // Moved out under the lock, so a second Stop (as from the destructor) finds nothing to join.
    thread.swap(thread_);
  }
  cv_.notify_one();
  if (thread.joinable()) thread.join();
}

void PositionKeeper::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (jobs_.empty()) return;  // stopping, nothing left
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    // Once stopping, only the writes still go: nobody waits for a read any more.
    if (stopping_ && !job.value) continue;
    // Unlocked while the request runs, so Post can queue behind it without waiting.
    lock.unlock();
    if (job.value) {
      store_(job.name, *job.value);
    } else if (std::optional<std::string> value = fetch_(job.name); value && job.done) {
      job.done(*value);
    }
    lock.lock();
  }
}

}  // namespace vqr::filetransfer

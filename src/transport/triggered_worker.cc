/*
 * Runs one job on its own thread each time it is triggered, merging triggers that arrive before
 * the thread wakes into one run. Three flags under one mutex, plus a condition variable, carry the
 * requests between threads. Trigger has an effect only between Start and Stop, and Stop joins the
 * thread.
 */
#include "transport/triggered_worker.h"

namespace vqr::transport {

TriggeredWorker::TriggeredWorker(std::function<void()> job) : job_(std::move(job)) {}

TriggeredWorker::~TriggeredWorker() { Stop(); }

void TriggeredWorker::Start() {
  // A second Start while the thread is alive does nothing.
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = false;
    pending_ = false;
    running_ = true;
  }
  thread_ = std::thread([this] { Run(); });
}

void TriggeredWorker::Trigger() {
  {
    std::lock_guard lock(mutex_);
    if (!running_ || stopping_) return;
    pending_ = true;
  }
  wake_.notify_one();
}

void TriggeredWorker::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
  std::lock_guard lock(mutex_);
  running_ = false;
}

void TriggeredWorker::Run() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Stopping wins over a pending trigger.
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      if (stopping_) return;
      // Cleared before the job runs, so a trigger during the run causes exactly one more run.
      pending_ = false;
    }
    // The job runs without the lock, so Trigger from inside it cannot deadlock.
    job_();
  }
}

}  // namespace vqr::transport

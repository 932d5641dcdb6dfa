// One thread that runs posted jobs in order. A bounded queue: a post beyond the bound is refused,
// so a peer that sends requests at full speed cannot grow it. Stop ends the thread after the job
// that runs; jobs still waiting are dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vqr::filetransfer {

class JobQueue {
 public:
  explicit JobQueue(size_t bound) : bound_(bound) {}
  ~JobQueue() { Stop(); }
  JobQueue(const JobQueue&) = delete;
  JobQueue& operator=(const JobQueue&) = delete;

  // False when the queue is full or stopped.
  bool Post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      if (stopped_ || jobs_.size() >= bound_) return false;
      jobs_.push_back(std::move(job));
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    }
    cv_.notify_one();
    return true;
  }

  void Stop() {
    std::thread thread;
    {
      std::lock_guard lock(mu_);
      stopped_ = true;
      jobs_.clear();
      thread.swap(thread_);
    }
    cv_.notify_one();
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
    if (thread.joinable()) thread.detach();
  }

 private:
  void Run() {
    std::unique_lock lock(mu_);
    while (true) {
      cv_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
      if (stopped_) return;
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  const size_t bound_;
  std::mutex mu_;  // guards jobs_, stopped_ and thread_
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopped_ = false;
  std::thread thread_;
};

}  // namespace vqr::filetransfer

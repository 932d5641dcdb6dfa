/*
 * Runs queued tasks one at a time, in order, on a single worker thread. Post starts that thread
 * the first time, Stop sets the flag and joins, and Run drains the whole queue before it returns.
 */
#include "view/viewer/task_thread.h"

namespace vqr::view {

TaskThread::~TaskThread() { Stop(); }

void TaskThread::Post(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    // Tasks posted after Stop began are dropped silently.
    if (stopping_) return;
    tasks_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
}

void TaskThread::Stop() {
  std::thread ending;
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
    ending = std::move(thread_);
  }
  wake_.notify_one();
  // Joined outside mu_, because Run takes mu_ between tasks.
  if (ending.joinable()) ending.join();
}

void TaskThread::Run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    // While tasks remain, stopping does not end the loop; they all still run.
    if (tasks_.empty()) return;  // stopping, and everything ran
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    // The task runs without mu_, so it may Post again without deadlocking.
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace vqr::view

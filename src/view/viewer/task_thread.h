// Runs work that waits (relay requests, commands that wait for their acknowledgement) one piece
// at a time on a thread of its own, so that a window's click never waits. The thread starts with
// the first piece.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vqr::view {

class TaskThread {
 public:
  TaskThread() = default;
  // Stop()s.
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Queues `task`; dropped once Stop() began.
  void Post(std::function<void()> task);
  // Runs what is queued, then ends the thread; later posts are dropped. Call it before whatever
  // the tasks use goes away.
  void Stop();

 private:
  void Run();

  std::mutex mu_;  // guards the three below; never held while a task runs
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::thread thread_;  // started by the first Post; joined by Stop
};

}  // namespace vqr::view

// The threads that run received participant commands: at most 16 at a time, each command on a
// thread of its own, so that a command that waits (for the viewer, for another acknowledgement)
// never holds up the receiving thread. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vqr::session {

class CommandWorkers {
 public:
  static constexpr size_t kMaxWorkers = 16;

  CommandWorkers() = default;
  // Waits for every worker without limit: the tasks must have been told to end.
  ~CommandWorkers();
  CommandWorkers(const CommandWorkers&) = delete;
  CommandWorkers& operator=(const CommandWorkers&) = delete;

  // Runs `task` on a worker. The first slot whose thread has ended is reused; with fewer than 16
  // slots and none ended a slot is added; with 16 running this waits without limit until one
  // ends.
  void Run(std::function<void()> task);
  // Waits at most `timeout` until every recorded worker has ended; true when they have.
  bool WaitAll(std::chrono::milliseconds timeout);
  // Workers whose task has not finished.
  size_t running() const;

 private:
  struct Slot {
    std::thread thread;
    bool done = true;
  };

  mutable std::mutex mu_;  // guards slots_
  std::condition_variable ended_;
  std::vector<std::unique_ptr<Slot>> slots_;
};

}  // namespace vqr::session

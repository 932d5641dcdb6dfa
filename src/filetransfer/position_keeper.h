// Reads and writes a window's saved place (a per-user value at the relay) on a thread of its own,
// so that the window's thread never waits for a relay request: a read hands its value to a
// callback, a write returns at once.
//
// Threads: Fetch and Store from any thread (the Qt thread) and never wait; the reads and writes
// run in order on the keeper's thread, which starts with the first job. Stop from any thread but
// the keeper's own: it waits for the request under way. `mu_` guards the jobs and is never held
// while a request runs or a callback is called.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace vqr::filetransfer {

class PositionKeeper {
 public:
  // Both block for a relay request; either may be empty (nothing is read or nothing written).
  using FetchValue = std::function<std::optional<std::string>(const std::string& name)>;
  using StoreValue = std::function<void(const std::string& name, const std::string& value)>;

  PositionKeeper(FetchValue fetch, StoreValue store);
  // Stops as Stop does.
  ~PositionKeeper();
  PositionKeeper(const PositionKeeper&) = delete;
  PositionKeeper& operator=(const PositionKeeper&) = delete;

  // Reads `name` after the jobs before it and calls `done` with the value on the keeper's
  // thread; `done` is not called when the read failed, there is no reader, or the keeper stopped
  // before the read began.
  void Fetch(const std::string& name, std::function<void(const std::string& value)> done);
  // Writes `value` under `name` after the jobs before it. A write of the same name that still
  // waits takes the newer value instead (the queue never grows with repeated writes).
  void Store(const std::string& name, const std::string& value);
  // Runs the writes that still wait (reads that wait are dropped), then ends the thread; later
  // jobs are refused. Call it while the relay still answers.
  void Stop();

 private:
  struct Job {
    std::string name;
    std::optional<std::string> value;                    // a write; else a read
    std::function<void(const std::string& value)> done;  // a read's
  };
  void Post(Job job);
  void Run();

  const FetchValue fetch_;
  const StoreValue store_;
  std::mutex mu_;  // guards everything below
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace vqr::filetransfer

// A thread that runs one job each time it is triggered: triggers that arrive while the job waits to
// run are merged into one run. The direct channel re-establishes its read stream and reports failed
// writes on two of these, so that their reconnect waits never block the completion worker.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace vqr::transport {

// Thread-safe. Trigger may be called from any thread, also from inside the job.
class TriggeredWorker {
 public:
  explicit TriggeredWorker(std::function<void()> job);
  ~TriggeredWorker();
  TriggeredWorker(const TriggeredWorker&) = delete;
  TriggeredWorker& operator=(const TriggeredWorker&) = delete;

  // Starts the thread (once; again after Stop).
  void Start();
  // Runs the job once more after the current run, if any. Ignored while stopped.
  void Trigger();
  // Ends the thread after the job in progress returns; pending triggers are dropped. The job must
  // notice by itself when it should stop waiting. Must not be called from inside the job.
  void Stop();

 private:
  void Run();

  const std::function<void()> job_;
  std::mutex mutex_;  // guards the three flags
  std::condition_variable wake_;
  bool pending_ = false;
  bool stopping_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace vqr::transport

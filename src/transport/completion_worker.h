// The completion worker: one thread running one io_context. Every socket operation of the direct
// channel completes here, and it alone feeds received bytes to the packet layer, so frame parsing
// and the message handlers never run in parallel with each other. Other threads hand it work with
// Post (the HTTP tunnel's reader hands its received blocks over this way).
#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include "app/thread_checker.h"
#include "transport/asio.h"

namespace vqr::transport {

// Start and Stop are called from one controlling thread; Post from any thread.
class CompletionWorker {
 public:
  CompletionWorker();
  ~CompletionWorker();
  CompletionWorker(const CompletionWorker&) = delete;
  CompletionWorker& operator=(const CompletionWorker&) = delete;

  // Starts the thread; true also when it runs already.
  bool Start();
  // Lets the operations in progress end (those on closed or shut-down connections end at once) for
  // up to 2 seconds, then ends the thread and waits for it; handlers still waiting after that do
  // not run. Must not be called on the worker's thread.
  void Stop();

  // Runs `job` on the worker's thread. Ignored while stopped.
  void Post(std::function<void()> job);
  bool OnWorkerThread() const { return std::this_thread::get_id() == thread_id_.load(); }
  // For the handlers that only the worker may run: ends the process (debug builds) when called on
  // another thread.
  void CheckOnWorker(app::SourcePlace where = app::SourcePlace::current()) const {
    thread_checker_.Check(where);
  }
  bool running() const { return running_.load(); }

  boost::asio::io_context& context() { return io_; }

 private:
  boost::asio::io_context io_{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::thread thread_;
  std::future<void> ended_;  // ready once the thread left run()
  std::atomic<std::thread::id> thread_id_{};
  std::atomic<bool> running_{false};
  // Bound to the worker's thread as it starts.
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kFirstCheck,
                                                           "CompletionWorker"};
};

}  // namespace vqr::transport

#include "transport/completion_worker.h"

namespace vqr::transport {

namespace {
constexpr std::chrono::milliseconds kDrainGrace{2000};
}  // namespace

CompletionWorker::CompletionWorker() = default;

CompletionWorker::~CompletionWorker() { Stop(); }

bool CompletionWorker::Start() {
  if (running_) return true;
  io_.restart();
  work_.emplace(boost::asio::make_work_guard(io_));
  running_ = true;
  std::promise<void> ended;
  ended_ = ended.get_future();
  thread_checker_.Detach();
  thread_ = std::thread([this, ended = std::move(ended)]() mutable {
    thread_id_ = std::this_thread::get_id();
    thread_checker_.Check();  // binds it to this thread
    io_.run();
    thread_id_ = std::thread::id();
    ended.set_value();
  });
  return true;
}

void CompletionWorker::Stop() {
  if (!running_) return;
  running_ = false;
  // Operations that end by themselves (those on connections already closed or shut down) still
  // complete, so their handlers can give their connections back; whatever still waits after the
  // grace period is abandoned.
  work_.reset();
  if (ended_.wait_for(kDrainGrace) != std::future_status::ready) io_.stop();
  thread_.join();
}

void CompletionWorker::Post(std::function<void()> job) {
  if (!running_) return;
  boost::asio::post(io_, std::move(job));
}

}  // namespace vqr::transport

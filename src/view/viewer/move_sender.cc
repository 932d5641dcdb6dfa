#include "view/viewer/move_sender.h"

#include "view/remote_input_record.h"

namespace vqr::view {

MoveSender::MoveSender(InputRecordSender* sender, std::function<int32_t()> destination,
                       Options options)
    : sender_(sender), destination_(std::move(destination)), options_(std::move(options)) {}

MoveSender::~MoveSender() { Stop(); }

void MoveSender::Start() {
  if (thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = false;
  }
  thread_ = std::thread([this] { Loop(); });
}

void MoveSender::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void MoveSender::SendMouseMove(int32_t x, int32_t y) {
  {
    std::lock_guard lock(mu_);
    latest_ = platform::Point{x, y};
    woken_ = true;
  }
  wake_.notify_all();
}

void MoveSender::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    if (latest_ && latest_ != last_sent_) {
      const platform::Point p = *latest_;
      last_sent_ = p;
      lock.unlock();
      sender_->Throttle();
      const auto record = EncodeRemoteInput(MouseInput{p.x, p.y, 0, kMouseMove | kMouseAbsolute});
      sender_->Send(destination_(), record);
      if (options_.pause) {
        options_.pause();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      lock.lock();
      if (stop_) break;
    }
    wake_.wait_for(lock, options_.idle_wait, [this] { return stop_ || woken_; });
    woken_ = false;
  }
}

}  // namespace vqr::view

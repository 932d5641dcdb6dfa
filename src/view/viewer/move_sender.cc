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
    running_ = true;
  }
  thread_ = std::thread([this] { Loop(); });
}

void MoveSender::Stop() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
    running_ = false;
    queued_.clear();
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

bool MoveSender::Send(int32_t destination, std::span<const uint8_t> record) {
  {
    std::lock_guard lock(mu_);
    if (!running_) return false;
    queued_.push_back({destination, {record.begin(), record.end()}});
    const std::optional<RemoteInput> input = DecodeRemoteInput(record);
    const auto* mouse = input ? std::get_if<MouseInput>(&*input) : nullptr;
    if (mouse != nullptr && (mouse->flags & kMouseMove) && (mouse->flags & kMouseAbsolute)) {
      // The pointer goes there with this record: a move stored earlier is out of date.
      latest_ = last_sent_ = platform::Point{mouse->x, mouse->y};
      ++positions_queued_;
    }
    woken_ = true;
  }
  wake_.notify_all();
  return true;
}

void MoveSender::SendQueued(std::unique_lock<std::mutex>& lock) {
  while (!queued_.empty() && !stop_) {
    Queued next = std::move(queued_.front());
    queued_.pop_front();
    lock.unlock();
    sender_->Send(next.destination, next.record);
    lock.lock();
  }
}

void MoveSender::Loop() {
  std::unique_lock lock(mu_);
  while (!stop_) {
    SendQueued(lock);
    if (!stop_ && latest_ && latest_ != last_sent_) {
      const platform::Point p = *latest_;
      last_sent_ = p;
      const uint64_t positions = positions_queued_;
      lock.unlock();
      sender_->Throttle();
      lock.lock();
      // A record queued meanwhile goes first; when it carried a position, this move is stale.
      SendQueued(lock);
      if (stop_) break;
      if (positions_queued_ == positions) {
        lock.unlock();
        const auto record = EncodeRemoteInput(MouseInput{p.x, p.y, 0, kMouseMove | kMouseAbsolute});
        sender_->Send(destination_(), record);
        lock.lock();
      }
      if (options_.pause) {
        lock.unlock();
        options_.pause();
        lock.lock();
      } else {
        wake_.wait_for(lock, options_.pause_length, [this] { return stop_ || !queued_.empty(); });
      }
      if (stop_) break;
      continue;
    }
    wake_.wait_for(lock, options_.idle_wait, [this] { return stop_ || woken_; });
    woken_ = false;
  }
}

}  // namespace vqr::view

/*
 * Runs the coalescing thread behind MoveSender. Send either sends a record on the caller's thread
 * or queues it, and Loop drains the queue and then sends the latest stored position when it
 * differs from the last one sent. The flags busy_ and direct_sending_, both under mu_, keep the
 * caller and the thread from sending at the same time, and that is what keeps records in order.
 * positions_queued_ lets the thread notice that a record carrying a position arrived while it was
 * throttling.
 */
#include "view/viewer/move_sender.h"

#include "view/remote_input_record.h"

namespace vqr::view {

MoveSender::MoveSender(InputRecordSender* sender, std::function<int32_t()> destination,
                       Options options)
    : sender_(sender), destination_(std::move(destination)), options_(std::move(options)) {}

MoveSender::~MoveSender() { Stop(); }

void MoveSender::Start() {
  // A second Start while the thread runs does nothing.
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
    // Queued records are dropped, not sent.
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
    std::unique_lock lock(mu_);
    if (!running_) return false;
    const std::optional<RemoteInput> input = DecodeRemoteInput(record);
    const auto* mouse = input ? std::get_if<MouseInput>(&*input) : nullptr;
    if (mouse != nullptr && (mouse->flags & kMouseMove) && (mouse->flags & kMouseAbsolute)) {
      // The pointer goes there with this record: a move stored earlier is out of date.
      latest_ = last_sent_ = platform::Point{mouse->x, mouse->y};
      ++positions_queued_;
    }
    if (!busy_ && !direct_sending_ && queued_.empty()) {
      // Nothing of the thread's is on its way: sent here, at once and in order.
      direct_sending_ = true;
      // The lock is dropped around the send, so SendMouseMove is not held up by it;
      // direct_sending_ keeps the thread waiting meanwhile.
      lock.unlock();
      const bool sent = sender_->Send(destination, record);
      lock.lock();
      direct_sending_ = false;
      lock.unlock();
      wake_.notify_all();
      return sent;
    }
    queued_.push_back({destination, {record.begin(), record.end()}});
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
    // A record the caller is sending itself goes first.
    wake_.wait(lock, [this] { return stop_ || !direct_sending_; });
    if (stop_) break;
    busy_ = true;
    SendQueued(lock);
    bool moved = false;
    if (!stop_ && latest_ && latest_ != last_sent_) {
      const platform::Point p = *latest_;
      last_sent_ = p;
      // If a positioned record is queued during the throttle, the count changes and this move is
      // skipped. Example: (10, 20) is taken, then a press at (40, 50) is queued, so the count goes
      // from 0 to 1 and only the press goes out.
      const uint64_t positions = positions_queued_;
      lock.unlock();
      sender_->Throttle();
      lock.lock();
      // A record queued meanwhile goes first; when it carried a position, this move is stale.
      SendQueued(lock);
      if (!stop_ && positions_queued_ == positions) {
        lock.unlock();
        const auto record = EncodeRemoteInput(MouseInput{p.x, p.y, 0, kMouseMove | kMouseAbsolute});
        sender_->Send(destination_(), record);
        lock.lock();
      }
      moved = true;
    }
    busy_ = false;
    if (stop_) break;
    if (moved) {
      // A supplied pause function always runs to its end, while the default timed wait ends early
      // on a queued record.
      if (options_.pause) {
        lock.unlock();
        options_.pause();
        lock.lock();
      } else {
        wake_.wait_for(lock, options_.pause_length, [this] { return stop_ || !queued_.empty(); });
      }
      continue;
    }
    wake_.wait_for(lock, options_.idle_wait, [this] { return stop_ || woken_; });
    // Reset only after the wait, so a wake that arrived while sending makes the wait return at
    // once instead of being lost.
    woken_ = false;
  }
}

}  // namespace vqr::view

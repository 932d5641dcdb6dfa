// A Channel for tests: records every batch it is asked to write and can be told to refuse.
// Completion is up to the test, which calls PacketLayer::WriteCompleted or WriteFailed itself.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "wire/channel.h"

namespace vqr::wire {

class FakeChannel final : public Channel {
 public:
  bool ChannelWrite(std::string_view batch) override {
    std::lock_guard lock(mutex_);
    if (refuse_) return false;
    batches_.emplace_back(batch);
    changed_.notify_all();
    return true;
  }

  void set_refuse(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_ = refuse;
  }

  std::vector<std::string> batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }

  // Waits up to five seconds until at least `count` batches were written; returns whether they
  // were.
  bool WaitForBatches(size_t count) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5),
                             [&] { return batches_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool refuse_ = false;
  std::vector<std::string> batches_;
};

}  // namespace vqr::wire

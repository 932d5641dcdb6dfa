// A record sender for tests: keeps every record with its destination.
#pragma once

#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "view/remote_input_record.h"
#include "view/viewer/input_record_sender.h"

namespace vqr::view {

// Decodes each record it is given and keeps the decoded input with its destination; records that
// do not decode are only counted. One mutex guards every field, so a test can read while a sender
// thread writes.
class FakeInputRecordSender : public InputRecordSender {
 public:
  bool Send(int32_t destination, std::span<const uint8_t> record) override {
    std::lock_guard lock(mu_);
    auto decoded = DecodeRemoteInput(record);
    if (!decoded) {
      ++malformed_;
      // A record that does not decode is not kept, and the caller sees a failed send.
      return false;
    }
    sent_.emplace_back(destination, *decoded);
    return true;
  }
  void Throttle() override {
    std::lock_guard lock(mu_);
    ++throttles_;
  }

  // Returns a copy taken under the lock, so later sends do not change the caller's vector.
  std::vector<std::pair<int32_t, RemoteInput>> sent() const {
    std::lock_guard lock(mu_);
    return sent_;
  }
  int throttles() const {
    std::lock_guard lock(mu_);
    return throttles_;
  }
  int malformed() const {
    std::lock_guard lock(mu_);
    return malformed_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::pair<int32_t, RemoteInput>> sent_;
  int throttles_ = 0;
  int malformed_ = 0;
};

}  // namespace vqr::view

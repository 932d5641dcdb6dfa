// An HTTP way to the relay for tests: connections always open (or never, when told), and every
// exchange is answered with zero bytes of the expected length (or fails, when told). It records the
// records it carried. Header only. Thread-safe.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "transport/http_relay_path.h"

namespace vqr::transport::testing {

class FakeHttpPath final : public HttpRelayPath {
 public:
  class Handle final : public HttpHandle {
   public:
    std::string Describe() const override { return "fake HTTP connection"; }
  };

  bool OpenSession() override { return true; }
  std::unique_ptr<HttpHandle> Connect(const RelayHost& host, int* error) override {
    ++connects;
    if (refuse) {
      *error = 12029;
      return nullptr;
    }
    std::lock_guard lock(mutex_);
    hosts_.push_back(host);
    return std::make_unique<Handle>();
  }
  HttpExchangeResult Exchange(HttpHandle&, std::string_view record, std::string_view,
                              size_t expected, bool, std::string* reply) override {
    std::lock_guard lock(mutex_);
    records_.emplace_back(record);
    if (fail) return HttpExchangeResult::kFailed;
    reply->assign(expected, '\0');
    return HttpExchangeResult::kDone;
  }

  std::vector<std::string> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<RelayHost> hosts() const {
    std::lock_guard lock(mutex_);
    return hosts_;
  }

  std::atomic<bool> refuse{false};
  std::atomic<bool> fail{false};  // every exchange fails
  std::atomic<int> connects{0};

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> records_;
  std::vector<RelayHost> hosts_;
};

}  // namespace vqr::transport::testing

// The proxy credentials of the process: user name + ":" + password, empty while unknown. Each
// change gets a new generation number, so that a request can tell whether another thread obtained
// credentials while it was waiting to ask.
//
// Thread-safe. The text is a secret: it must never be logged.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vqr::transport {

class ProxyCredentialStore {
 public:
  struct Snapshot {
    std::string text;  // "user:password", or empty
    uint64_t generation = 0;
  };

  // `initial`: credentials given at start-up ("user:password"), or empty. `on_set`, when given,
  // is told every text stored later (so that another holder of the process's credentials can
  // follow); it is called with no lock held.
  explicit ProxyCredentialStore(std::string initial = {},
                                std::function<void(const std::string&)> on_set = {})
      : on_set_(std::move(on_set)), text_(std::move(initial)) {}

  Snapshot Get() const {
    std::lock_guard lock(mu_);
    return {text_, generation_};
  }

  // Stores `text` and returns the new generation.
  uint64_t Set(std::string text) {
    uint64_t generation = 0;
    {
      std::lock_guard lock(mu_);
      text_ = text;
      generation = ++generation_;
    }
    if (on_set_) on_set_(text);
    return generation;
  }

 private:
  const std::function<void(const std::string&)> on_set_;
  mutable std::mutex mu_;  // guards text_ and generation_
  std::string text_;
  uint64_t generation_ = 0;
};

}  // namespace vqr::transport

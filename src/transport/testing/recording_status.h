// A status display for tests: records what was shown and closed, and can press the cancel action of
// the "connection lost" notice. Header only. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transport/status_display.h"

namespace vqr::transport::testing {

class RecordingStatus final : public StatusDisplay {
 public:
  void ShowStatus(std::string_view text, std::function<void()> cancel) override {
    std::function<void()> press;
    {
      std::lock_guard lock(mutex_);
      shown_.emplace_back(text);
      if (cancel_on_show_ && cancel) press = cancel;
    }
    if (press) press();
  }
  void CloseStatus() override {
    std::lock_guard lock(mutex_);
    ++closed_;
  }

  // From now on every status text with a cancel action is cancelled as soon as it is shown.
  void CancelWhenShown() {
    std::lock_guard lock(mutex_);
    cancel_on_show_ = true;
  }
  std::vector<std::string> shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  int closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> shown_;
  int closed_ = 0;
  bool cancel_on_show_ = false;
};

}  // namespace vqr::transport::testing

// A clipboard in memory: a test copies text as another program would, and reads what was set.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clipboard.h"

namespace vqr::platform {

class FakeClipboard final : public Clipboard {
 public:
  bool Start(size_t max_bytes, std::function<void(const CopiedText&)> copied) override {
    std::lock_guard lock(mu_);
    max_bytes_ = max_bytes;
    copied_ = std::move(copied);
    return true;
  }
  void Stop() override {
    std::lock_guard lock(mu_);
    copied_ = nullptr;
  }
  bool SetText(std::string_view utf8) override {
    std::lock_guard lock(mu_);
    if (!copied_) return false;
    set_.emplace_back(utf8);
    return true;
  }

  // Another program copies `text`: reported as a real clipboard would (synchronously here).
  void Copy(const CopiedText& text) {
    std::function<void(const CopiedText&)> copied;
    {
      std::lock_guard lock(mu_);
      if (text.utf8.size() > max_bytes_) return;
      copied = copied_;
    }
    if (copied) copied(text);
  }
  std::vector<std::string> set_texts() const {
    std::lock_guard lock(mu_);
    return set_;
  }

 private:
  mutable std::mutex mu_;
  size_t max_bytes_ = 0;
  std::function<void(const CopiedText&)> copied_;
  std::vector<std::string> set_;
};

}  // namespace vqr::platform

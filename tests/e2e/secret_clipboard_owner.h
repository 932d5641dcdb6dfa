// A program on an X display that copies a text the way a password manager does: it owns the
// CLIPBOARD selection and offers, besides the text, the target "x-kde-passwordManagerHint" with
// the value "secret". Serves paste requests on a thread of its own until destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace vqr::e2e {

class SecretClipboardOwner {
 public:
  SecretClipboardOwner(const std::string& display, std::string text);
  ~SecretClipboardOwner();
  SecretClipboardOwner(const SecretClipboardOwner&) = delete;
  SecretClipboardOwner& operator=(const SecretClipboardOwner&) = delete;

  // Whether the selection was taken.
  bool owning() const { return owning_; }
  // Waits up to `limit` until a paste asked for `target` ("TARGETS", "UTF8_STRING",
  // "x-kde-passwordManagerHint").
  bool WaitForRequest(const std::string& target, std::chrono::milliseconds limit);
  // The targets asked for so far, in order.
  std::vector<std::string> requests() const;

 private:
  void Serve();

  const std::string text_;
  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  int stop_[2] = {-1, -1};
  bool owning_ = false;
  mutable std::mutex mu_;  // guards requests_
  std::condition_variable requested_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

}  // namespace vqr::e2e

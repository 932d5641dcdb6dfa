// The CLIPBOARD selection of an X display as UTF-8 text. A thread of its own with its own
// connection and a hidden window watches the selection's owner through XFixes; whenever another
// program takes it, the thread asks the owner for its targets and its UTF8_STRING text (also
// through INCR transfers) and reports the text. A copy whose owner offers the password manager's
// hint target "x-kde-passwordManagerHint" with the value "secret" is reported as secret without
// its text. SetText makes the hidden window the owner and serves the text to whoever pastes.
//
// Threads: Start, Stop on one thread; SetText from any thread (handed to the clipboard's thread
// through `mu_`, which guards only the hand-over and is never held while talking to X).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/clipboard.h"

namespace vqr::platform {

class X11Connection;

class ClipboardX11 final : public Clipboard {
 public:
  // `display` empty: the DISPLAY environment variable.
  explicit ClipboardX11(std::string display = "");
  ~ClipboardX11() override;

  bool Start(size_t max_bytes, std::function<void(const CopiedText&)> copied) override;
  void Stop() override;
  bool SetText(std::string_view utf8) override;

 private:
  struct State;
  void Run();

  const std::string display_name_;
  std::unique_ptr<X11Connection> connection_;
  std::unique_ptr<State> state_;  // the clipboard thread's
  std::thread thread_;
  int wake_[2] = {-1, -1};
  std::mutex mu_;                       // guards pending_
  std::optional<std::string> pending_;  // a text to own, for the clipboard thread
  std::atomic<bool> running_{false};
};

}  // namespace vqr::platform

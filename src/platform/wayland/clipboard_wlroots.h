// The clipboard of a wlroots compositor through its data-control protocol, which lets a client
// without windows read and set the selection. One thread of its own owns the connection.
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

class WaylandConnection;

// Lock order: mu_ is the only lock, never held while talking to the compositor or calling
// `copied`.
class ClipboardWlroots : public Clipboard {
 public:
  // `name` empty: $WAYLAND_DISPLAY.
  explicit ClipboardWlroots(std::string name);
  ~ClipboardWlroots() override;

  bool Start(size_t max_bytes, std::function<void(const CopiedText&)> copied) override;
  void Stop() override;
  bool SetText(std::string_view utf8) override;

  // The connection and the offers; the clipboard thread's own.
  struct State;

 private:
  void Run();

  const std::string name_;
  // A type only this object's offers carry, so that it does not report them as copied.
  const std::string own_type_;
  std::thread thread_;
  int wake_fd_ = -1;
  std::unique_ptr<State> state_;  // the thread's own while it runs

  std::mutex mu_;                       // guards the two below
  std::optional<std::string> pending_;  // text to offer, handed to the thread
  bool stopping_ = false;
};

}  // namespace vqr::platform

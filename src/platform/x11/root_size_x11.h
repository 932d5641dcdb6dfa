// The size of an X display's screen (its root window), kept up to date from the server's reports
// of the root window's changes (a RandR resize reconfigures the root window), so that asking costs
// no request. A watcher thread waits for the reports and calls `changed` after each new size.
// Thread-safe; `changed` runs on the watcher thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/x11/connection_wait.h"

namespace vqr::platform {

class X11Connection;

class RootSizeX11 {
 public:
  // `display` empty: the DISPLAY environment variable. `changed` may be empty.
  explicit RootSizeX11(const std::string& display, std::function<void()> changed = {});
  ~RootSizeX11();  // ends the watcher
  RootSizeX11(const RootSizeX11&) = delete;
  RootSizeX11& operator=(const RootSizeX11&) = delete;

  // Width and height in pixels; none without the display.
  std::optional<std::pair<int, int>> Current();

 private:
  void Watch();
  // Takes the reports the server sent; true when the size changed. Under the connection's lock.
  bool TakeEvents();

  std::unique_ptr<X11Connection> connection_;
  const std::function<void()> changed_;
  ConnectionWait wait_;  // interrupted by the destructor
  std::mutex mu_;        // guards size_; a leaf
  std::optional<std::pair<int, int>> size_;
  std::thread thread_;
};

}  // namespace vqr::platform

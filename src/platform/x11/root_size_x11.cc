/*
 * Keeps the root window's size current from ConfigureNotify reports. The constructor selects
 * structure events and reads the starting geometry under the connection's lock, then starts the
 * watcher. Each round, the watcher takes the queued reports and stores each new size under mu_. It
 * calls changed_ with neither lock held when a size differed, then waits on the socket until the
 * destructor interrupts it.
 */
#include "platform/x11/root_size_x11.h"

#include <X11/Xlib.h>

#include "platform/x11/x11_connection.h"

namespace vqr::platform {

RootSizeX11::RootSizeX11(const std::string& display, std::function<void()> changed)
    : connection_(X11Connection::Open(display)), changed_(std::move(changed)) {
  // Without a connection no thread starts, so the destructor returns at once and Current gives
  // none.
  if (!connection_) return;
  {
    auto lock = connection_->Lock();
    Display* d = connection_->display();
    // Selected before the size is read, so that no change falls between the two.
    XSelectInput(d, connection_->root(), StructureNotifyMask);
    Window root = 0;
    int x = 0, y = 0;
    unsigned int width = 0, height = 0, border = 0, depth = 0;
    if (XGetGeometry(d, connection_->root(), &root, &x, &y, &width, &height, &border, &depth)) {
      size_ = std::make_pair(static_cast<int>(width), static_cast<int>(height));
    }
    X11Connection::TakeError();
  }
  thread_ = std::thread([this] { Watch(); });
}

RootSizeX11::~RootSizeX11() {
  // Not joinable when the constructor returned before starting the watcher.
  if (!thread_.joinable()) return;
  wait_.Interrupt();
  thread_.join();
}

std::optional<std::pair<int, int>> RootSizeX11::Current() {
  if (!connection_ || connection_->lost()) return std::nullopt;
  std::lock_guard lock(mu_);
  return size_;
}

bool RootSizeX11::TakeEvents() {
  Display* d = connection_->display();
  bool changed = false;
  if (XEventsQueued(d, QueuedAfterReading) == 0) return false;
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != ConfigureNotify || event.xconfigure.window != connection_->root()) continue;
    const std::pair<int, int> now{event.xconfigure.width, event.xconfigure.height};
    std::lock_guard lock(mu_);
    // Example: starting at 640x480, a batch of 800x600 then 640x480 still reports a change,
    // because the first report differed, even though the final size equals the start.
    changed = changed || size_ != now;
    size_ = now;
  }
  return changed;
}

void RootSizeX11::Watch() {
  for (;;) {
    int fd;
    bool changed;
    {
      auto lock = connection_->Lock();
      if (connection_->lost()) return;
      changed = TakeEvents();
      if (connection_->lost()) return;
      fd = ConnectionNumber(connection_->display());
    }
    // Runs outside the connection's lock and mu_, so the callback may call Current.
    if (changed && changed_) changed_();
    // Ends the watcher when Wait returns true, which is what the destructor's Interrupt is there
    // to cause.
    if (wait_.Wait(fd, std::chrono::milliseconds(-1))) return;
  }
}

}  // namespace vqr::platform

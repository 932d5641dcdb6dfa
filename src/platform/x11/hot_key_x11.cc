#include "platform/x11/hot_key_x11.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/x11/x11_connection.h"

namespace vqr::platform {
namespace {

// The key with no modifier, with Caps Lock, with Num Lock (Mod2 on every common layout) and with
// both: a grab matches its modifiers exactly.
constexpr unsigned int kLockCombinations[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

}  // namespace

HotKeyX11::HotKeyX11(std::string display, unsigned long keysym, std::function<void()> pressed)
    : display_name_(std::move(display)), keysym_(keysym), pressed_(std::move(pressed)) {}

HotKeyX11::~HotKeyX11() { Stop(); }

HotKeyX11::Grab HotKeyX11::Start() {
  Stop();
  connection_ = X11Connection::Open(display_name_);
  if (!connection_) return Grab::kNoDisplay;
  {
    auto lock = connection_->Lock();
    Display* d = connection_->display();
    keycode_ = XKeysymToKeycode(d, keysym_);
    if (keycode_ == 0) {
      lock.unlock();
      connection_.reset();
      return Grab::kNoDisplay;
    }
    // A held key repeats as presses alone, so that its one release ends the press.
    XkbSetDetectableAutoRepeat(d, True, nullptr);
    // One combination at a time: the server refuses a grab another client holds with BadAccess.
    bool refused = false;
    for (unsigned int mods : kLockCombinations) {
      XGrabKey(d, keycode_, mods, connection_->root(), False, GrabModeAsync, GrabModeAsync);
      refused |= connection_->SyncAndTakeError() == BadAccess;
    }
    if (refused) {
      for (unsigned int mods : kLockCombinations)
        XUngrabKey(d, keycode_, mods, connection_->root());
      connection_->SyncAndTakeError();
      lock.unlock();
      connection_.reset();
      return Grab::kHeldByOther;
    }
  }
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    connection_.reset();
    return Grab::kNoDisplay;
  }
  watcher_ = std::thread([this] { Watch(); });
  return Grab::kGrabbed;
}

void HotKeyX11::Stop() {
  if (watcher_.joinable()) {
    const char one = 1;
    [[maybe_unused]] const ssize_t n = write(wake_[1], &one, 1);
    watcher_.join();
  }
  for (int& fd : wake_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  if (connection_) {
    {
      auto lock = connection_->Lock();
      if (!connection_->lost()) {
        for (unsigned int mods : kLockCombinations) {
          XUngrabKey(connection_->display(), keycode_, mods, connection_->root());
        }
        connection_->SyncAndTakeError();
      }
    }
    connection_.reset();
  }
}

void HotKeyX11::Watch() {
  const int x_fd = ConnectionNumber(connection_->display());
  for (;;) {
    int presses = 0;
    {
      auto lock = connection_->Lock();
      if (connection_->lost()) return;
      while (XPending(connection_->display()) > 0) {
        XEvent e;
        XNextEvent(connection_->display(), &e);
        if (e.type == KeyRelease && static_cast<int>(e.xkey.keycode) == keycode_) ++presses;
      }
    }
    // Outside the connection's lock: the receiver may take its time.
    for (int i = 0; i < presses; ++i) pressed_();
    pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
  }
}

}  // namespace vqr::platform

#include "platform/x11/screen_lock_state_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace vqr::platform {

std::unique_ptr<ScreenLockStateX11> ScreenLockStateX11::Open(const std::string& display) {
  auto connection = X11Connection::Open(display);
  if (!connection) return nullptr;
  int event_base = 0;
  int error_base = 0;
  bool has_extension;
  {
    auto lock = connection->Lock();
    has_extension = XScreenSaverQueryExtension(connection->display(), &event_base, &error_base);
  }
  return std::unique_ptr<ScreenLockStateX11>(
      new ScreenLockStateX11(std::move(connection), has_extension ? event_base : -1));
}

ScreenLockStateX11::ScreenLockStateX11(std::unique_ptr<X11Connection> connection, int event_base)
    : connection_(std::move(connection)), event_base_(event_base) {
  if (event_base_ < 0) return;
  auto lock = connection_->Lock();
  Display* d = connection_->display();
  // Announcements first, then the state: a change between the two is announced after the
  // answer, so none is missed. Those that came before the answer are older than it.
  XScreenSaverSelectInput(d, connection_->root(), ScreenSaverNotifyMask);
  XScreenSaverInfo info{};
  if (XScreenSaverQueryInfo(d, connection_->root(), &info)) locked_ = info.state == ScreenSaverOn;
  X11Connection::TakeError();  // the query waited for its answer: any error has arrived
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(d, &event);
  }
  first_request_ = NextRequest(d);
}

bool ScreenLockStateX11::IsLocked() {
  if (event_base_ < 0) return false;
  auto lock = connection_->Lock();
  if (connection_->lost()) return false;
  TakeNotices();
  return !connection_->lost() && locked_;
}

void ScreenLockStateX11::TakeNotices() {
  Display* d = connection_->display();
  // Reads what the server sent without flushing or sending anything.
  if (XEventsQueued(d, QueuedAfterReading) == 0) return;
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type != event_base_ + ScreenSaverNotify) continue;
    const int state = reinterpret_cast<const XScreenSaverNotifyEvent&>(event).state;
    // A saver that cycles through its pictures is still on.
    locked_ = state == ScreenSaverOn || state == ScreenSaverCycle;
  }
}

int ScreenLockStateX11::change_descriptor() {
  if (event_base_ < 0) return -1;
  auto lock = connection_->Lock();
  return connection_->lost() ? -1 : ConnectionNumber(connection_->display());
}

uint64_t ScreenLockStateX11::requests_sent() {
  auto lock = connection_->Lock();
  return NextRequest(connection_->display()) - first_request_;
}

}  // namespace vqr::platform

#include "platform/x11/screen_change_hints_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace vqr::platform {

std::unique_ptr<ScreenChangeHintsX11> ScreenChangeHintsX11::Open(
    const std::string& display, std::function<int()> also_wake_on) {
  auto connection = X11Connection::Open(display);
  if (!connection) return nullptr;
  int damage_event_base = 0;
  {
    auto lock = connection->Lock();
    int event_base = 0;
    int error_base = 0;
    if (!XDamageQueryExtension(connection->display(), &damage_event_base, &error_base) ||
        !XFixesQueryExtension(connection->display(), &event_base, &error_base)) {
      return nullptr;
    }
  }
  return std::unique_ptr<ScreenChangeHintsX11>(
      new ScreenChangeHintsX11(std::move(connection), damage_event_base, std::move(also_wake_on)));
}

ScreenChangeHintsX11::ScreenChangeHintsX11(std::unique_ptr<X11Connection> connection,
                                           int event_base, std::function<int()> also_wake_on)
    : connection_(std::move(connection)),
      event_base_(event_base),
      also_wake_on_(std::move(also_wake_on)) {
  auto lock = connection_->Lock();
  Display* d = connection_->display();
  first_request_ = NextRequest(d);
  // "Non-empty" reports send one event until the damage is taken, so the event queue stays short.
  damage_ = XDamageCreate(d, connection_->root(), XDamageReportNonEmpty);
  region_ = XFixesCreateRegion(d, nullptr, 0);
  connection_->SyncAndTakeError();
}

ScreenChangeHintsX11::~ScreenChangeHintsX11() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return;
  XDamageDestroy(connection_->display(), damage_);
  XFixesDestroyRegion(connection_->display(), region_);
  connection_->SyncAndTakeError();
}

void ScreenChangeHintsX11::TakeChangedAreas(std::vector<Rect>* out) {
  auto lock = connection_->Lock();
  if (connection_->lost()) return;
  Display* d = connection_->display();
  // Reads what the server sent without flushing or sending anything: while the screen stays
  // unchanged, no request goes out.
  if (XEventsQueued(d, QueuedAfterReading) == 0) return;
  bool damaged = false;
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    damaged = damaged || event.type == event_base_ + XDamageNotify;
  }
  if (!damaged) return;
  // Empties the damage, so the next drawing is announced again.
  XDamageSubtract(d, damage_, None, region_);
  int count = 0;
  XRectangle bounds{};
  XRectangle* rects = XFixesFetchRegionAndBounds(d, region_, &count, &bounds);
  if (rects != nullptr && count > kMaxAreas) {
    out->push_back({bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height});
  } else {
    for (int i = 0; i < count; ++i) {
      out->push_back(
          {rects[i].x, rects[i].y, rects[i].x + rects[i].width, rects[i].y + rects[i].height});
    }
  }
  if (rects != nullptr) XFree(rects);
  X11Connection::TakeError();  // the fetch waited for its reply: any error has arrived
}

void ScreenChangeHintsX11::WaitForChanges(std::chrono::milliseconds timeout) {
  int fd;
  {
    auto lock = connection_->Lock();
    if (connection_->lost()) return;
    // Events already read into the queue would never make the connection readable again.
    if (XEventsQueued(connection_->display(), QueuedAlready) > 0) return;
    fd = ConnectionNumber(connection_->display());
  }
  const int other_fd = also_wake_on_ ? also_wake_on_() : -1;
  // Only the capture thread takes events from this connection, so nothing else reads the socket.
  wait_.Wait(fd, timeout, other_fd);
}

void ScreenChangeHintsX11::Interrupt() { wait_.Interrupt(); }

uint64_t ScreenChangeHintsX11::requests_sent() {
  auto lock = connection_->Lock();
  return NextRequest(connection_->display()) - first_request_;
}

}  // namespace vqr::platform

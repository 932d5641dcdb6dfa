#include "platform/x11/pointer_source_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>

namespace vqr::platform {

std::unique_ptr<PointerSourceX11> PointerSourceX11::Open(const std::string& display) {
  auto connection = X11Connection::Open(display);
  if (!connection) return nullptr;
  int event_base = 0;
  {
    auto lock = connection->Lock();
    int error_base = 0;
    int major = 0;
    int minor = 0;
    if (!XFixesQueryExtension(connection->display(), &event_base, &error_base) ||
        !XFixesQueryVersion(connection->display(), &major, &minor) || major < 2) {
      return nullptr;
    }
  }
  int input_opcode = 0;
  {
    auto lock = connection->Lock();
    Display* d = connection->display();
    int event = 0;
    int error = 0;
    int major = 2;
    int minor = 0;
    if (!XQueryExtension(d, "XInputExtension", &input_opcode, &event, &error) ||
        XIQueryVersion(d, &major, &minor) != Success || major < 2) {
      input_opcode = 0;
    }
  }
  return std::unique_ptr<PointerSourceX11>(
      new PointerSourceX11(std::move(connection), event_base, input_opcode));
}

PointerSourceX11::PointerSourceX11(std::unique_ptr<X11Connection> connection, int event_base,
                                   int input_opcode)
    : connection_(std::move(connection)), event_base_(event_base), input_opcode_(input_opcode) {
  auto lock = connection_->Lock();
  Display* d = connection_->display();
  XFixesSelectCursorInput(d, connection_->root(), XFixesDisplayCursorNotifyMask);
  // A pointer moved by XWarpPointer makes no raw motion; its core motion report reaches the root
  // window unless a window under the pointer takes motion itself.
  XSelectInput(d, connection_->root(), PointerMotionMask);
  if (input_opcode_ != 0) {
    // Raw motion comes from every device (the XTest device included) whatever window is under
    // the pointer and whoever grabbed it.
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawMotion);
    XIEventMask mask{XIAllDevices, static_cast<int>(sizeof(bits)), bits};
    XISelectEvents(d, connection_->root(), &mask, 1);
  }
  connection_->SyncAndTakeError();
}

void PointerSourceX11::TakeEvents(bool read) {
  Display* d = connection_->display();
  if (XEventsQueued(d, read ? QueuedAfterReading : QueuedAlready) == 0) return;
  while (XEventsQueued(d, QueuedAlready) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    if (event.type == event_base_ + XFixesCursorNotify) {
      serial_ = reinterpret_cast<XFixesCursorNotifyEvent*>(&event)->cursor_serial;
    } else if (event.type == MotionNotify ||
               (event.type == GenericEvent && event.xcookie.extension == input_opcode_)) {
      moved_ = true;
    }
  }
}

void PointerSourceX11::WaitForChange(std::chrono::milliseconds timeout) {
  int fd;
  {
    auto lock = connection_->Lock();
    if (connection_->lost()) return;
    TakeEvents(true);
    if (moved_ || serial_ != reported_serial_) return;
    XFlush(connection_->display());
    fd = ConnectionNumber(connection_->display());
  }
  // Only the pointer thread reads this connection, so nothing else empties the socket meanwhile.
  wait_.Wait(fd, timeout);
}

void PointerSourceX11::Interrupt() { wait_.Interrupt(); }

std::optional<Point> PointerSourceX11::Position() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return std::nullopt;
  // Reports read before this question are of moves it answers; any read with or after its reply
  // may be newer and counts for the next wait.
  TakeEvents(false);
  moved_ = false;
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int x = 0;
  int y = 0;
  unsigned int mask = 0;
  if (!XQueryPointer(connection_->display(), connection_->root(), &root, &child, &root_x, &root_y,
                     &x, &y, &mask)) {
    return std::nullopt;  // on another screen of the display
  }
  return Point{root_x, root_y};
}

uint64_t PointerSourceX11::ShapeSerial() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return 0;
  Display* d = connection_->display();
  TakeEvents(true);
  if (serial_ == 0) {
    // Before the first change report: the serial of the shape shown at the start.
    if (XFixesCursorImage* image = XFixesGetCursorImage(d)) {
      serial_ = image->cursor_serial;
      XFree(image);
    }
  }
  reported_serial_ = serial_;
  return serial_;
}

std::optional<CursorImage> PointerSourceX11::CurrentShape() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return std::nullopt;
  XFixesCursorImage* image = XFixesGetCursorImage(connection_->display());
  if (image == nullptr) return std::nullopt;
  CursorImage out;
  out.width = image->width;
  out.height = image->height;
  out.hot_x = image->xhot;
  out.hot_y = image->yhot;
  if (image->name != nullptr) out.name = image->name;
  const size_t count = static_cast<size_t>(image->width) * image->height;
  out.argb.resize(count);
  for (size_t i = 0; i < count; ++i) {
    // Each pixel sits in the low 32 bits of a long, with premultiplied alpha.
    const uint32_t p = static_cast<uint32_t>(image->pixels[i]);
    const uint32_t a = p >> 24;
    if (a == 0 || a == 255) {
      out.argb[i] = a == 0 ? 0 : p;
      continue;
    }
    auto straight = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
    out.argb[i] = (a << 24) | (straight((p >> 16) & 0xFF) << 16) |
                  (straight((p >> 8) & 0xFF) << 8) | straight(p & 0xFF);
  }
  XFree(image);
  return out;
}

}  // namespace vqr::platform

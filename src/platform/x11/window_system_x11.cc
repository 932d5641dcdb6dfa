/*
 * Answers questions about the root window's tree on one connection; each public call takes the
 * connection's lock and returns nothing once the connection is lost. WindowAtPoint descends
 * through the children that contain the point, and TopLevelOf climbs parents up to a child of the
 * root. These two, FocusedWindow and TopLevelWindows all end in DescribeLocked, which reads
 * geometry, _NET_WM_PID and a title. Errors from windows that vanish mid-query are drained with
 * SyncAndTakeError rather than reported.
 */
#include "platform/x11/window_system_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace vqr::platform {
namespace {

// Reads a property of 8- or 32-bit items; empty when absent.
std::vector<unsigned char> ReadProperty(Display* d, Window w, Atom property, Atom type,
                                        int* format) {
  Atom actual_type = None;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned char> out;
  // Asks for at most 1024 items, the length counted in 32-bit units, without deleting the
  // property. A different actual type leaves out empty.
  if (XGetWindowProperty(d, w, property, 0, 1024, False, type, &actual_type, format, &items,
                         &remaining, &data) == Success &&
      data != nullptr && actual_type == type) {
    // 32-bit items arrive as longs.
    const size_t item_size = *format == 32 ? sizeof(long) : static_cast<size_t>(*format / 8);
    out.assign(data, data + items * item_size);
  }
  if (data != nullptr) XFree(data);
  return out;
}

}  // namespace

std::unique_ptr<WindowSystemX11> WindowSystemX11::Open(const std::string& display) {
  auto connection = X11Connection::Open(display);
  if (!connection) return nullptr;
  return std::unique_ptr<WindowSystemX11>(new WindowSystemX11(std::move(connection)));
}

WindowSystemX11::WindowSystemX11(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)) {
  auto lock = connection_->Lock();
  Display* d = connection_->display();
  // Interned with only_if_exists False, so each atom exists even when no client has set it yet.
  pid_atom_ = XInternAtom(d, "_NET_WM_PID", False);
  name_atom_ = XInternAtom(d, "_NET_WM_NAME", False);
  utf8_atom_ = XInternAtom(d, "UTF8_STRING", False);
}

std::optional<WindowInfo> WindowSystemX11::DescribeLocked(unsigned long window) {
  Display* d = connection_->display();
  XWindowAttributes a;
  Window child;
  int x = 0;
  int y = 0;
  // Both calls need a live window. A window destroyed in the meantime fails here, and its error is
  // drained.
  if (!XGetWindowAttributes(d, window, &a) ||
      !XTranslateCoordinates(d, window, connection_->root(), 0, 0, &x, &y, &child)) {
    connection_->SyncAndTakeError();
    return std::nullopt;
  }
  WindowInfo info;
  info.id = window;
  // The area includes the border, as a frame's outer edge does.
  info.bounds = {x - a.border_width, y - a.border_width, x + a.width + a.border_width,
                 y + a.height + a.border_width};
  int format = 0;
  std::vector<unsigned char> pid = ReadProperty(d, window, pid_atom_, XA_CARDINAL, &format);
  // The pid is one 32-bit item held in a long, so a full long's bytes are needed.
  if (pid.size() >= sizeof(long)) {
    long value;
    std::copy_n(pid.data(), sizeof(long), reinterpret_cast<unsigned char*>(&value));
    info.process_id = static_cast<int32_t>(value);
  }
  std::vector<unsigned char> title = ReadProperty(d, window, name_atom_, utf8_atom_, &format);
  // Falls back to the WM_NAME STRING property when no UTF-8 _NET_WM_NAME is set.
  if (title.empty()) title = ReadProperty(d, window, XA_WM_NAME, XA_STRING, &format);
  info.title.assign(title.begin(), title.end());
  connection_->SyncAndTakeError();
  return info;
}

unsigned long WindowSystemX11::TopLevelLocked(unsigned long window) {
  Display* d = connection_->display();
  const Window root = connection_->root();
  Window current = window;
  // Stops after at most 64 levels. Given the root itself, the loop does not run and the root is
  // returned.
  for (int depth = 0; depth < 64 && current != root; ++depth) {
    Window root_return;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // None means failure, which TopLevelOf reports as no window.
    if (!XQueryTree(d, current, &root_return, &parent, &children, &count)) return None;
    if (children != nullptr) XFree(children);
    if (parent == root || parent == None) return current;
    current = parent;
  }
  return current;
}

std::optional<WindowInfo> WindowSystemX11::WindowAtPoint(int32_t x, int32_t y) {
  auto lock = connection_->Lock();
  if (connection_->lost()) return std::nullopt;
  Display* d = connection_->display();
  const Window root = connection_->root();
  Window current = root;
  // Descend through the mapped children that contain the point.
  for (int depth = 0; depth < 64; ++depth) {
    int wx = 0;
    int wy = 0;
    Window child = None;
    // child is the mapped child of current that contains the point; None means current is the
    // innermost such window.
    if (!XTranslateCoordinates(d, root, current, x, y, &wx, &wy, &child) || child == None) break;
    current = child;
  }
  connection_->SyncAndTakeError();
  // A point over no window yields nothing, not the root.
  if (current == root) return std::nullopt;
  return DescribeLocked(current);
}

std::optional<WindowInfo> WindowSystemX11::TopLevelOf(uint64_t window) {
  auto lock = connection_->Lock();
  if (connection_->lost()) return std::nullopt;
  const unsigned long top = TopLevelLocked(window);
  connection_->SyncAndTakeError();
  if (top == None) return std::nullopt;
  return DescribeLocked(top);
}

std::optional<WindowInfo> WindowSystemX11::FocusedWindow() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return std::nullopt;
  Window focus = None;
  int revert = 0;
  XGetInputFocus(connection_->display(), &focus, &revert);
  // PointerRoot and the root mean that no particular window has the focus.
  if (focus == None || focus == PointerRoot || focus == connection_->root()) return std::nullopt;
  return DescribeLocked(focus);
}

std::vector<WindowInfo> WindowSystemX11::TopLevelWindows() {
  auto lock = connection_->Lock();
  std::vector<WindowInfo> result;
  if (connection_->lost()) return result;
  Display* d = connection_->display();
  Window root_return;
  Window parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, connection_->root(), &root_return, &parent, &children, &count)) return result;
  // XQueryTree lists bottom-most first.
  for (unsigned int i = count; i-- > 0;) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    if (auto info = DescribeLocked(children[i])) result.push_back(std::move(*info));
  }
  if (children != nullptr) XFree(children);
  connection_->SyncAndTakeError();
  return result;
}

}  // namespace vqr::platform

/*
 * Keeps a bottom-first list of the root's children, filled once by LoadAll and then patched from
 * the server's structure, property and shape reports, so that Windows re-reads only windows marked
 * stale. Windows drains pending reports and refreshes stale entries. It drains reports again, then
 * rebuilds the shared list only when changed_ is set. Build walks the stack top down and hands it
 * to FinishWindowList. Describe reads title, icon and program file on demand, and FocusedWindow
 * climbs from the focus window to the root's child. Each public call holds the connection's lock,
 * and the private helpers assume it is held.
 */
#include "platform/x11/app_windows_x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/window_stack.h"
#include "platform/x11/program_file_x11.h"

namespace vqr::platform {
namespace {

// Substructure reports from a top-level window tell of its children (a client reparented in or
// out, mapped, destroyed). Property reports tell of properties set on the window itself.
constexpr long kStructureMask = SubstructureNotifyMask | PropertyChangeMask;
// Titles are read up to this many bytes.
constexpr long kTitleBytes = 4096;
// An icon property larger than this many 32-bit items is not read (a 512 x 512 icon set).
constexpr long kIconItems = 1 << 20;

// Reads a property of 8- or 32-bit items (32-bit items as longs); empty when absent.
template <typename T>
std::vector<T> ReadProperty(Display* d, Window w, Atom property, Atom type, long max_items) {
  Atom actual_type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  std::vector<T> out;
  // The length is in 32-bit units. Data is accepted only when the server returned the asked type
  // (any, for AnyPropertyType) and the item width that matches T: 8 bits for char, 32 bits for
  // long. Xlib returns 32-bit items as longs, so items counts whole T values. Anything else yields
  // an empty vector.
  if (XGetWindowProperty(d, w, property, 0, max_items, False, type, &actual_type, &format, &items,
                         &remaining, &data) == Success &&
      data != nullptr && (type == AnyPropertyType || actual_type == type) &&
      static_cast<size_t>(format) == (sizeof(T) == 1 ? 8 : 32)) {
    const T* begin = reinterpret_cast<const T*>(data);
    out.assign(begin, begin + items);
  }
  // Freed even when rejected, since data of the wrong type or format is still allocated.
  if (data != nullptr) XFree(data);
  return out;
}

bool HasProperty(Display* d, Window w, Atom property) {
  Atom actual_type = None;
  int format = 0;
  unsigned long items = 0;
  unsigned long remaining = 0;
  unsigned char* data = nullptr;
  // A zero-length read only asks whether the property exists; actual_type is None when it is
  // absent.
  const bool found = XGetWindowProperty(d, w, property, 0, 0, False, AnyPropertyType, &actual_type,
                                        &format, &items, &remaining, &data) == Success &&
                     actual_type != None;
  if (data != nullptr) XFree(data);
  return found;
}

// The best icon of a _NET_WM_ICON list (width, height, pixels, ...): the smallest not below
// 16 x 16, else the largest.
WindowIcon PickIcon(const std::vector<long>& items) {
  // best == items.size() means nothing has been chosen yet. E.g. sizes 48, 16, 32 in that order:
  // 48 is taken first, 16 beats it (not below 16 and smaller), and 32 does not beat 16. With only
  // 8 and 12, 12 wins, because while the best is under 16 any larger one is better.
  size_t best = items.size();
  long best_size = 0;
  for (size_t i = 0; i + 2 <= items.size();) {
    const long w = items[i];
    const long h = items[i + 1];
    // A side that is nonpositive or over 1024, or pixels that run past the end of the list, end
    // the scan. Entries already seen stay candidates.
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024 ||
        static_cast<size_t>(w * h) > items.size() - i - 2) {
      break;
    }
    const long size = std::min(w, h);
    const bool better = best == items.size() || (best_size < 16 && size > best_size) ||
                        (size >= 16 && size < best_size);
    if (better) {
      best = i;
      best_size = size;
    }
    // Skips the two size items and the w * h pixels to reach the next entry.
    i += 2 + static_cast<size_t>(w * h);
  }
  WindowIcon icon;
  if (best == items.size()) return icon;
  icon.width = static_cast<int32_t>(items[best]);
  icon.height = static_cast<int32_t>(items[best + 1]);
  icon.argb.resize(static_cast<size_t>(icon.width) * icon.height);
  for (size_t k = 0; k < icon.argb.size(); ++k) {
    // Each pixel is one ARGB value carried in a long; the cast keeps its low 32 bits.
    icon.argb[k] = static_cast<uint32_t>(items[best + 2 + k]);
  }
  return icon;
}

}  // namespace

struct AppWindowsX11::Atoms {
  Atom wm_state;
  Atom pid;
  Atom name;
  Atom utf8;
  Atom icon;
  Atom type;
  Atom type_desktop;
  Atom type_dock;
  Atom role;
};

// One child of the root as last read; id is its key in stack_. client is the window holding
// WM_STATE (the frame itself when there is none), and process_id and kind are read from that
// client.
struct AppWindowsX11::TopLevel {
  Window id = None;
  // Outer edge (border included), screen coordinates.
  Rect bounds;
  bool mapped = false;
  // The bounding shape relative to the outer edge's top-left corner; empty: not shaped.
  std::vector<Rect> shape;
  // Build uses shape only when this is set, and the whole bounds otherwise.
  bool shaped = false;
  Window client = None;
  int32_t process_id = 0;
  WindowKind kind = WindowKind::kNormal;
  // Read again at the next use.
  bool stale = true;
};

// Fails without the Shape extension, which Refresh and Watch use for window shapes and shape
// reports. The lock is released before the constructor takes it again.
std::unique_ptr<AppWindowsX11> AppWindowsX11::Open(const std::string& display) {
  auto connection = X11Connection::Open(display);
  if (!connection) return nullptr;
  {
    auto lock = connection->Lock();
    int event_base = 0;
    int error_base = 0;
    if (!XShapeQueryExtension(connection->display(), &event_base, &error_base)) return nullptr;
  }
  return std::unique_ptr<AppWindowsX11>(new AppWindowsX11(std::move(connection)));
}

// Reads the extension bases and atoms once, then loads the tree. shape_event_base_ lets
// HandleReport recognise shape reports.
AppWindowsX11::AppWindowsX11(std::unique_ptr<X11Connection> connection)
    : connection_(std::move(connection)), atoms_(std::make_unique<Atoms>()) {
  auto lock = connection_->Lock();
  Display* d = connection_->display();
  int error_base = 0;
  XShapeQueryExtension(d, &shape_event_base_, &error_base);
  int xres_event = 0;
  int xres_error = 0;
  int major = 0;
  int minor = 0;
  // Process IDs come with version 1.2.
  has_xres_ = XResQueryExtension(d, &xres_event, &xres_error) &&
              XResQueryVersion(d, &major, &minor) && (major > 1 || (major == 1 && minor >= 2));
  // Interned once with only_if_exists False, so each atom exists and reports can be matched by
  // comparing atoms. Without has_xres_, ProcessOf falls back to _NET_WM_PID.
  atoms_->wm_state = XInternAtom(d, "WM_STATE", False);
  atoms_->pid = XInternAtom(d, "_NET_WM_PID", False);
  atoms_->name = XInternAtom(d, "_NET_WM_NAME", False);
  atoms_->utf8 = XInternAtom(d, "UTF8_STRING", False);
  atoms_->icon = XInternAtom(d, "_NET_WM_ICON", False);
  atoms_->type = XInternAtom(d, "_NET_WM_WINDOW_TYPE", False);
  atoms_->type_desktop = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  atoms_->type_dock = XInternAtom(d, "_NET_WM_WINDOW_TYPE_DOCK", False);
  atoms_->role = XInternAtom(d, "WM_WINDOW_ROLE", False);
  LoadAll();
}

AppWindowsX11::~AppWindowsX11() = default;

// Requested for every top-level window, so HandleReport learns of its children, its properties and
// its shape changes without polling.
void AppWindowsX11::Watch(Window window) {
  Display* d = connection_->display();
  XSelectInput(d, window, kStructureMask);
  XShapeSelectInput(d, window, ShapeNotifyMask);
}

// Replaces stack_ with the root's children, which XQueryTree returns bottom first, the order
// stack_ keeps. Every entry starts stale, so the next Windows reads each. Called at construction
// and from Restack when the order is in doubt.
void AppWindowsX11::LoadAll() {
  Display* d = connection_->display();
  const Window root = connection_->root();
  // Reports first, then the tree: a change between the two arrives as a report and is applied
  // again, which does no harm.
  XSelectInput(d, root, SubstructureNotifyMask | StructureNotifyMask);
  XWindowAttributes a;
  if (XGetWindowAttributes(d, root, &a)) screen_ = {0, 0, a.width, a.height};
  stack_.clear();
  Window root_return;
  Window parent;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, root, &root_return, &parent, &children, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      TopLevel t;
      t.id = children[i];
      Watch(t.id);
      stack_.push_back(std::move(t));
    }
  }
  if (children != nullptr) XFree(children);
  // Flushes the requests and drops any error from windows that vanished during the walk.
  connection_->SyncAndTakeError();
  changed_ = true;
}

AppWindowsX11::TopLevel* AppWindowsX11::Find(Window window) {
  for (TopLevel& t : stack_) {
    if (t.id == window) return &t;
  }
  return nullptr;
}

// Matches either the frame or its client, so property reports on a client window reach its frame.
AppWindowsX11::TopLevel* AppWindowsX11::FindByClient(Window window) {
  for (TopLevel& t : stack_) {
    if (t.id == window || t.client == window) return &t;
  }
  return nullptr;
}

void AppWindowsX11::Remove(Window window) {
  std::erase_if(stack_, [window](const TopLevel& t) { return t.id == window; });
}

// The window is taken out first so its old place does not count when the sibling is looked up.
// E.g. bottom-first A, B, C with C restacked above A gives A, C, B. A window not yet listed is
// added as a new, stale entry.
void AppWindowsX11::Restack(Window window, Window sibling) {
  TopLevel moved;
  auto it = std::find_if(stack_.begin(), stack_.end(),
                         [window](const TopLevel& t) { return t.id == window; });
  if (it != stack_.end()) {
    moved = std::move(*it);
    stack_.erase(it);
  } else {
    moved.id = window;
  }
  auto below = std::find_if(stack_.begin(), stack_.end(),
                            [sibling](const TopLevel& t) { return t.id == sibling; });
  // None means the bottom, which is the front of stack_.
  if (sibling == None) {
    stack_.insert(stack_.begin(), std::move(moved));
  } else if (below == stack_.end()) {
    // A sibling we do not know: the order is in doubt; read it again.
    stack_.push_back(std::move(moved));
    LoadAll();
  } else {
    stack_.insert(below + 1, std::move(moved));
  }
}

// Sets changed_ at the start and clears it only for reports that cannot alter the list. Reports
// whose event window is the root concern top-level windows themselves. Those whose event window is
// a top-level window concern its children, and only mark that window stale.
void AppWindowsX11::HandleReport(const XEvent& e) {
  const Window root = connection_->root();
  changed_ = true;
  switch (e.type) {
    case CreateNotify:
      if (e.xcreatewindow.parent == root) {
        if (!Find(e.xcreatewindow.window)) {
          TopLevel t;
          t.id = e.xcreatewindow.window;
          Watch(t.id);
          stack_.push_back(std::move(t));  // a new window is made above its siblings
        }
      } else if (TopLevel* t = Find(e.xcreatewindow.parent)) {
        t->stale = true;
      }
      return;
    case DestroyNotify:
      // From the root's mask, a top-level window went. From a top-level window's mask, one of its
      // children did, perhaps its client.
      if (e.xdestroywindow.event == root) {
        Remove(e.xdestroywindow.window);
      } else if (TopLevel* t = Find(e.xdestroywindow.event)) {
        t->stale = true;
      }
      return;
    case MapNotify:
      // mapped tracks only the top-level window's own state; a child being mapped only makes its
      // top-level window stale.
      if (TopLevel* t = Find(e.xmap.event == root ? e.xmap.window : e.xmap.event)) {
        if (e.xmap.event == root) t->mapped = true;
        t->stale = true;
      }
      return;
    case UnmapNotify:
      if (TopLevel* t = Find(e.xunmap.event == root ? e.xunmap.window : e.xunmap.event)) {
        if (e.xunmap.event == root) t->mapped = false;
        t->stale = true;
      }
      return;
    case ReparentNotify:
      // Reparented to the root, a window becomes top-level. Reparented away from the root (e.g.
      // into a frame), it is no longer listed.
      if (e.xreparent.event == root) {
        if (e.xreparent.parent == root) {
          if (!Find(e.xreparent.window)) {
            TopLevel t;
            t.id = e.xreparent.window;
            Watch(t.id);
            stack_.push_back(std::move(t));
          }
        } else {
          Remove(e.xreparent.window);
        }
      } else if (TopLevel* t = Find(e.xreparent.event)) {
        t->stale = true;  // a client came or went
      }
      return;
    case ConfigureNotify: {
      const XConfigureEvent& c = e.xconfigure;
      if (c.window == root) {
        screen_ = {0, 0, c.width, c.height};
        return;
      }
      // A configure report on a top-level window's child changes nothing that is listed.
      if (c.event != root) return;
      TopLevel* t = Find(c.window);
      if (t == nullptr) return;
      // Outer edge: e.g. x 100, width 300 and border 2 give left 100 and right 404.
      t->bounds = {c.x, c.y, c.x + c.width + 2 * c.border_width,
                   c.y + c.height + 2 * c.border_width};
      // A shaped window's shape may follow its size.
      if (t->shaped) t->stale = true;
      // c.above is the sibling it now lies directly above, or None at the bottom.
      Restack(c.window, c.above);
      return;
    }
    // Keeps the size and moves the corner to the reported position.
    case GravityNotify:
      if (TopLevel* t = Find(e.xgravity.window)) {
        const int32_t w = t->bounds.right - t->bounds.left;
        const int32_t h = t->bounds.bottom - t->bounds.top;
        t->bounds = {e.xgravity.x, e.xgravity.y, e.xgravity.x + w, e.xgravity.y + h};
      }
      return;
    case CirculateNotify:
      if (e.xcirculate.event != root) return;
      // On top means above the current topmost, which is the back of stack_.
      if (e.xcirculate.place == PlaceOnTop) {
        Restack(e.xcirculate.window, stack_.empty() ? None : stack_.back().id);
      } else {
        Restack(e.xcirculate.window, None);
      }
      return;
    case PropertyNotify: {
      const Atom a = e.xproperty.atom;
      // Only properties that Refresh reads mark a window stale.
      if (a == atoms_->wm_state || a == atoms_->pid || a == atoms_->type || a == atoms_->role) {
        if (TopLevel* t = FindByClient(e.xproperty.window)) {
          t->stale = true;
        } else if (a == atoms_->wm_state) {
          // A window manager named its client after the frame was read: frames whose client
          // is not known yet are read again.
          for (TopLevel& frame : stack_) {
            if (frame.client == frame.id) frame.stale = true;
          }
        }
      } else {
        changed_ = false;  // titles and icons are read when asked for
      }
      return;
    }
    default:
      // Shape reports arrive at shape_event_base_ + ShapeNotify rather than as a core event type.
      if (e.type == shape_event_base_ + ShapeNotify) {
        if (TopLevel* t = Find(reinterpret_cast<const XShapeEvent&>(e).window)) t->stale = true;
        return;
      }
      // Any other report changes nothing that is listed.
      changed_ = false;
  }
}

// Drains everything queued without blocking. Each report may clear changed_, so OR-ing with the
// value before keeps a change from an earlier report. E.g. a MapNotify followed by a title change
// still counts as a change.
void AppWindowsX11::TakeReports() {
  Display* d = connection_->display();
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    const bool before = changed_;
    HandleReport(event);
    changed_ = changed_ || before;
  }
}

// Returns the first window with WM_STATE found within three levels below frame, else frame itself.
// E.g. a frame F whose child C has WM_STATE gives C at depth 0.
Window AppWindowsX11::ClientOf(Window frame) {
  Display* d = connection_->display();
  if (HasProperty(d, frame, atoms_->wm_state)) return frame;
  // Breadth first, a few levels: window managers nest the client one or two levels down.
  std::vector<Window> level{frame};
  for (int depth = 0; depth < 3 && !level.empty(); ++depth) {
    std::vector<Window> next;
    for (Window w : level) {
      Window root_return;
      Window parent;
      Window* children = nullptr;
      unsigned int count = 0;
      // The query fails for a window that has gone meanwhile, and that window is skipped.
      if (!XQueryTree(d, w, &root_return, &parent, &children, &count)) continue;
      for (unsigned int i = 0; i < count; ++i) {
        if (HasProperty(d, children[i], atoms_->wm_state)) {
          const Window found = children[i];
          XFree(children);
          return found;
        }
        // Told when a window manager names it its client later.
        XSelectInput(d, children[i], PropertyChangeMask);
        next.push_back(children[i]);
      }
      if (children != nullptr) XFree(children);
    }
    level = std::move(next);
  }
  // No window manager: the top-level window is its own client.
  return frame;
}

// Asks the server for the owning client's PID through X-Resource, taking the first positive value.
// When there is none, it reads _NET_WM_PID; a missing, nonpositive or over-INT32_MAX value gives
// 0.
int32_t AppWindowsX11::ProcessOf(Window client) {
  Display* d = connection_->display();
  if (has_xres_) {
    XResClientIdSpec spec{client, XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    int32_t pid = 0;
    if (XResQueryClientIds(d, 1, &spec, &count, &ids) == Success) {
      for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
    }
    if (ids != nullptr) XResClientIdsDestroy(count, ids);
    if (pid > 0) return pid;
  }
  // A client on another machine has no process here the server could name: trust the window.
  const std::vector<long> value = ReadProperty<long>(d, client, atoms_->pid, XA_CARDINAL, 1);
  return value.empty() || value[0] <= 0 || value[0] > INT32_MAX ? 0
                                                                : static_cast<int32_t>(value[0]);
}

// A role equal to kPointerMarkerRole wins over the type. Any desktop or dock type among up to 32
// listed types gives kDesktop; otherwise the kind is kNormal. The role is read in 64 units of four
// bytes.
WindowKind AppWindowsX11::KindOf(Window client) {
  Display* d = connection_->display();
  const std::vector<char> role = ReadProperty<char>(d, client, atoms_->role, XA_STRING, 64);
  if (std::string_view(role.data(), role.size()) == kPointerMarkerRole) {
    return WindowKind::kPointerMarker;
  }
  for (long type : ReadProperty<long>(d, client, atoms_->type, XA_ATOM, 32)) {
    if (static_cast<Atom>(type) == atoms_->type_desktop ||
        static_cast<Atom>(type) == atoms_->type_dock) {
      return WindowKind::kDesktop;
    }
  }
  return WindowKind::kNormal;
}

// Clears stale first, so a failed read is not retried on every call. A window that has gone stays
// unmapped until its DestroyNotify removes it.
void AppWindowsX11::Refresh(TopLevel& t) {
  Display* d = connection_->display();
  t.stale = false;
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, t.id, &a)) {
    connection_->SyncAndTakeError();
    t.mapped = false;
    return;  // gone: its destruction report follows
  }
  // IsUnviewable (mapped, but under an unmapped ancestor) counts as mapped.
  t.mapped = a.map_state != IsUnmapped;
  t.bounds = {a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
  t.shape.clear();
  t.shaped = false;
  Bool bounding_shaped = False;
  Bool clip_shaped = False;
  int xb, yb, xc, yc;
  unsigned int wb, hb, wc, hc;
  if (XShapeQueryExtents(d, t.id, &bounding_shaped, &xb, &yb, &wb, &hb, &clip_shaped, &xc, &yc, &wc,
                         &hc) &&
      bounding_shaped) {
    int count = 0;
    int ordering = 0;
    XRectangle* rects = XShapeGetRectangles(d, t.id, ShapeBounding, &count, &ordering);
    t.shaped = true;
    // Shape rectangles are relative to the inner corner; the border lies at minus its width.
    for (int i = 0; i < count; ++i) {
      // E.g. border 2 and a 10 x 10 shape rectangle at (0, 0) become (2, 2, 12, 12) from the outer
      // corner.
      const int32_t x = rects[i].x + a.border_width;
      const int32_t y = rects[i].y + a.border_width;
      t.shape.push_back({x, y, x + rects[i].width, y + rects[i].height});
    }
    if (rects != nullptr) XFree(rects);
  }
  t.client = ClientOf(t.id);
  // Property reports on a separate client window then reach HandleReport, which finds the frame
  // through FindByClient.
  if (t.client != t.id) XSelectInput(d, t.client, PropertyChangeMask);
  t.process_id = ProcessOf(t.client);
  t.kind = KindOf(t.client);
  // Flushes and drops errors from any of these requests on a window that has vanished.
  connection_->SyncAndTakeError();
}

// Walks stack_ from its back, so the list comes out topmost first as FinishWindowList expects.
// Unmapped windows are left out. Shape rectangles are moved from outer-corner coordinates to
// screen coordinates.
std::shared_ptr<const AppWindowList> AppWindowsX11::Build() {
  auto list = std::make_shared<AppWindowList>();
  for (auto it = stack_.rbegin(); it != stack_.rend(); ++it) {
    const TopLevel& t = *it;
    if (!t.mapped) continue;
    AppWindow w;
    w.id = t.id;
    w.process_id = t.process_id;
    w.kind = t.kind;
    if (t.shaped) {
      for (const Rect& r : t.shape) {
        w.shape.push_back({r.left + t.bounds.left, r.top + t.bounds.top, r.right + t.bounds.left,
                           r.bottom + t.bounds.top});
      }
    } else {
      w.shape.push_back(t.bounds);
    }
    list->push_back(std::move(w));
  }
  FinishWindowList(screen_, list.get());
  return list;
}

// While the connection is lost, returns the last list built, or an empty one, without reading
// anything.
std::shared_ptr<const AppWindowList> AppWindowsX11::Windows() {
  auto lock = connection_->Lock();
  if (connection_->lost()) {
    if (!list_) list_ = std::make_shared<AppWindowList>();
    return list_;
  }
  TakeReports();
  for (TopLevel& t : stack_) {
    if (t.stale) {
      Refresh(t);
      changed_ = true;
    }
  }
  // Reports that came while windows were read.
  TakeReports();
  // list_ is replaced, never altered, so callers holding an earlier list keep a consistent one.
  if (changed_ || !list_) {
    list_ = Build();
    changed_ = false;
  }
  // Requests on windows that went away meanwhile fail harmlessly; their errors are not the
  // next caller's.
  X11Connection::TakeError();
  return list_;
}

// Reads the title and icon on every call, because their property reports do not mark the list
// changed. A window not in stack_ is still described, through ClientOf and ProcessOf. _NET_WM_NAME
// in UTF-8 is preferred, then WM_NAME. The length counts four-byte units, so kTitleBytes / 4 reads
// up to kTitleBytes bytes.
AppWindowDetails AppWindowsX11::Describe(uint64_t id) {
  auto lock = connection_->Lock();
  AppWindowDetails details;
  if (connection_->lost() || id == 0) return details;
  Display* d = connection_->display();
  const TopLevel* t = Find(id);
  const Window client = t != nullptr ? t->client : ClientOf(id);
  std::vector<char> title =
      ReadProperty<char>(d, client, atoms_->name, atoms_->utf8, kTitleBytes / 4);
  if (title.empty()) title = ReadProperty<char>(d, client, XA_WM_NAME, XA_STRING, kTitleBytes / 4);
  // The title stops at the first NUL, if there is one.
  details.title.assign(title.begin(), std::find(title.begin(), title.end(), '\0'));
  details.icon = PickIcon(ReadProperty<long>(d, client, atoms_->icon, XA_CARDINAL, kIconItems));
  const int32_t pid = t != nullptr ? t->process_id : ProcessOf(client);
  details.program_file = ProgramFileName(pid);
  connection_->SyncAndTakeError();
  return details;
}

// Climbs parents from the focus window until the parent is the root, then returns that top-level
// window's id, in at most 64 steps. It returns 0 for no focus, PointerRoot, the root itself, a
// failed query, or a window without a parent.
uint64_t AppWindowsX11::FocusedWindow() {
  auto lock = connection_->Lock();
  if (connection_->lost()) return 0;
  Display* d = connection_->display();
  const Window root = connection_->root();
  Window focus = None;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  if (focus == None || focus == PointerRoot || focus == root) return 0;
  Window current = focus;
  for (int depth = 0; depth < 64; ++depth) {
    Window root_return;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, current, &root_return, &parent, &children, &count)) {
      connection_->SyncAndTakeError();
      return 0;
    }
    if (children != nullptr) XFree(children);
    if (parent == root) return current;
    if (parent == None) return 0;
    current = parent;
  }
  return 0;
}

}  // namespace vqr::platform

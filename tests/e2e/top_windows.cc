#include "top_windows.h"

#include <algorithm>
#include <regex>
#include <thread>

// Xlib after the project's headers: its macros clash with names there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vqr::e2e {
namespace {

// A window listed by the tree query may be gone before its attributes are read: Xlib's default
// handler would end the test program on that BadWindow.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

std::vector<TopWindow> TopWindows(Display* d) {
  std::vector<TopWindow> found;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
  XSync(d, False);
  const XErrorHandler previous = XSetErrorHandler(IgnoreXError);
  struct Restore {
    Display* d;
    XErrorHandler previous;
    ~Restore() {
      XSync(d, False);
      XSetErrorHandler(previous);
    }
  } restore{d, previous};
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &count)) return found;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable) continue;
    XTextProperty text;
    std::string title;
    if (XGetWMName(d, children[i], &text) && text.value != nullptr) {
      title.assign(reinterpret_cast<const char*>(text.value), text.nitems);
      XFree(text.value);
    }
    found.push_back({children[i], title, a.x, a.y, a.width, a.height});
  }
  if (children != nullptr) XFree(children);
  return found;
}

std::optional<TopWindow> WaitForTopWindow(Display* d, const std::string& title,
                                          std::chrono::milliseconds limit) {
  const std::regex wanted(title);
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    for (const TopWindow& w : TopWindows(d)) {
      if (std::regex_search(w.title, wanted)) return w;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < end);
  return std::nullopt;
}

std::string TopWindowTitles(Display* d) {
  std::string all;
  for (const TopWindow& w : TopWindows(d)) all += "[" + w.title + "] ";
  return all;
}

std::vector<std::pair<int, int>> ViewerToolbarButtons(const Picture& p, const TopWindow& w) {
  const int row = w.y + kViewerBarTop + 5 + 34 + 28;  // the middle of the buttons
  const int from = w.x + 7;                           // the bar's own background
  const int right = std::min(w.x + w.width, p.width);
  if (row < 0 || row >= p.height || from < 0 || from >= right) return {};
  const uint32_t background = p.at(from, row);
  auto differs = [&](int x) {
    const uint32_t c = p.at(x, row);
    for (int shift : {0, 8, 16}) {
      const int d =
          static_cast<int>((c >> shift) & 0xFF) - static_cast<int>((background >> shift) & 0xFF);
      if (d > 12 || d < -12) return true;
    }
    return false;
  };
  // Runs of other pixels, split by at least two of the background: 48-pixel buttons, 50 apart
  // from the bar's left edge, then at least 17 pixels of background before the bar's arrow.
  std::vector<std::pair<int, int>> centres;
  int start = -1, gap = 0;
  for (int x = from; x < right; ++x) {
    if (differs(x)) {
      if (start < 0) {
        if (!centres.empty() && gap >= 10) return centres;
        start = x;
      }
      gap = 0;
      continue;
    }
    ++gap;
    if (start < 0 || gap < 2) continue;
    const int end = x - 1;  // one past the run
    const int width = end - start;
    start = -1;
    if (width < 40 || width > 56) return {};  // not a button: not the bar
    centres.emplace_back(end - width / 2, row);
  }
  return {};
}

std::vector<std::pair<int, int>> OpenViewerToolbar(_XDisplay* d, const TopWindow& viewer,
                                                   const std::function<void(int, int)>& click,
                                                   std::chrono::milliseconds limit) {
  // The hidden bar leaves its arrow in a strip at the left edge.
  click(viewer.x + 7, viewer.y + kViewerBarTop + 55);
  std::vector<std::pair<int, int>> buttons, before;
  const auto end = std::chrono::steady_clock::now() + limit;
  do {
    before = buttons;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    buttons = ViewerToolbarButtons(Grab(d), viewer);
  } while ((buttons.empty() || buttons != before) && std::chrono::steady_clock::now() < end);
  return buttons == before ? buttons : std::vector<std::pair<int, int>>();
}

}  // namespace vqr::e2e

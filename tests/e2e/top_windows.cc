#include "top_windows.h"

#include <algorithm>
#include <regex>
#include <thread>

// Xlib after the project's headers: its macros clash with names there.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vqr::e2e {
namespace {

int Brightness(uint32_t rgb) {
  return static_cast<int>(((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3;
}

}  // namespace

std::vector<TopWindow> TopWindows(Display* d) {
  std::vector<TopWindow> found;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned int count = 0;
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

std::vector<std::pair<int, int>> ButtonRow(const Picture& p, const TopWindow& w) {
  const int left = std::max(w.x, 0);
  const int right = std::min(w.x + w.width, p.width);
  if (right <= left) return {};
  // The row whose pixels are darkest on the whole (the buttons' top edges), among the first ones.
  int edge = -1;
  long darkest = 0;
  for (int y = std::max(w.y, 0); y < std::min(w.y + 8, p.height); ++y) {
    long dark = 0;
    for (int x = left; x < right; ++x) dark += 255 - Brightness(p.at(x, y));
    if (edge < 0 || dark > darkest) {
      darkest = dark;
      edge = y;
    }
  }
  if (edge < 0) return {};
  // The gaps between the buttons are the row's background: the lightest pixels of the line.
  int background = 0;
  for (int x = left; x < right; ++x) background = std::max(background, Brightness(p.at(x, edge)));
  std::vector<std::pair<int, int>> centres;
  int start = -1;
  for (int x = left; x <= right; ++x) {
    const bool on = x < right && background - Brightness(p.at(x, edge)) > 40;
    if (on && start < 0) start = x;
    if (!on && start >= 0) {
      if (x - start >= 20) centres.emplace_back((start + x) / 2, edge + 10);
      start = -1;
    }
  }
  return centres;
}

}  // namespace vqr::e2e

#include "platform/x11/app_windows_x11.h"

#include <gtest/gtest.h>
#include <unistd.h>

// After the test framework: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/testing/xvfb_server.h"

namespace vqr::platform {
namespace {

using namespace std::chrono_literals;

class AppWindowsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = XvfbServer::Start(320, 240);
    if (!server_) GTEST_SKIP() << "Xvfb is not available";
    client_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_ != nullptr) XCloseDisplay(client_);
  }

  Window MakeWindow(int x, int y, int w, int h) {
    XSetWindowAttributes a;
    a.background_pixel = 0x808080;
    a.override_redirect = True;
    const Window win =
        XCreateWindow(client_, DefaultRootWindow(client_), x, y, static_cast<unsigned>(w),
                      static_cast<unsigned>(h), 0, CopyFromParent, InputOutput, CopyFromParent,
                      CWBackPixel | CWOverrideRedirect, &a);
    XMapWindow(client_, win);
    XSync(client_, False);
    return win;
  }

  void SetAtomProperty(Window w, const char* property, const char* value) {
    const Atom v = XInternAtom(client_, value, False);
    XChangeProperty(client_, w, XInternAtom(client_, property, False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&v), 1);
    XSync(client_, False);
  }

  // Asks `windows` until `done` holds for its list; the reports reach it a little after the
  // requests that caused them.
  std::shared_ptr<const AppWindowList> Until(
      AppWindows& windows, const std::function<bool(const AppWindowList&)>& done) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    std::shared_ptr<const AppWindowList> list = windows.Windows();
    while (!done(*list) && std::chrono::steady_clock::now() < end) {
      std::this_thread::sleep_for(10ms);
      list = windows.Windows();
    }
    return list;
  }

  static std::vector<uint64_t> Ids(const AppWindowList& list) {
    std::vector<uint64_t> ids;
    for (const AppWindow& w : list) ids.push_back(w.id);
    return ids;
  }

  static int64_t Area(const std::vector<Rect>& rects) {
    int64_t area = 0;
    for (const Rect& r : rects) area += int64_t{r.right - r.left} * (r.bottom - r.top);
    return area;
  }

  std::unique_ptr<XvfbServer> server_;
  Display* client_ = nullptr;
};

TEST_F(AppWindowsX11Test, FollowsStackingMovesAndUnmapsThroughReports) {
  const Window a = MakeWindow(10, 10, 100, 100);
  auto windows = AppWindowsX11::Open(server_->display());
  ASSERT_NE(windows, nullptr);
  const Window b = MakeWindow(60, 60, 100, 100);  // made after the source: learnt by report
  auto list = Until(*windows, [&](const AppWindowList& l) { return l.size() == 3; });
  ASSERT_EQ(Ids(*list), (std::vector<uint64_t>{b, a, 0}));
  // The server names the process; a window cannot claim another.
  const long fake_pid = 1;
  XChangeProperty(client_, a, XInternAtom(client_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&fake_pid), 1);
  XSync(client_, False);
  list = windows->Windows();
  EXPECT_EQ((*list)[0].process_id, getpid());
  EXPECT_EQ(Area((*list)[0].visible), 100 * 100);
  EXPECT_EQ(Area((*list)[1].visible), 100 * 100 - 50 * 50);
  EXPECT_EQ(Area((*list)[2].visible), 320 * 240 - 100 * 100 * 2 + 50 * 50);
  // Nothing changed: the same list again.
  EXPECT_EQ(windows->Windows(), list);

  XRaiseWindow(client_, a);
  XSync(client_, False);
  list = Until(*windows, [&](const AppWindowList& l) { return l[0].id == a; });
  EXPECT_EQ(Ids(*list), (std::vector<uint64_t>{a, b, 0}));
  EXPECT_EQ((*list)[1].process_id, getpid());
  EXPECT_EQ(Area((*list)[1].visible), 100 * 100 - 50 * 50);

  XMoveWindow(client_, b, 200, 100);
  XSync(client_, False);
  list = Until(*windows, [&](const AppWindowList& l) {
    return l.size() == 3 && !l[1].shape.empty() && l[1].shape[0].left == 200;
  });
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[1].shape, (std::vector<Rect>{{200, 100, 300, 200}}));
  EXPECT_EQ(Area((*list)[1].visible), 100 * 100);

  XUnmapWindow(client_, a);
  XSync(client_, False);
  list = Until(*windows, [&](const AppWindowList& l) { return l.size() == 2; });
  EXPECT_EQ(Ids(*list), (std::vector<uint64_t>{b, 0}));
  XDestroyWindow(client_, b);
  XSync(client_, False);
  list = Until(*windows, [&](const AppWindowList& l) { return l.size() == 1; });
  EXPECT_EQ(Ids(*list), (std::vector<uint64_t>{0}));
  EXPECT_EQ(Area(list->back().visible), 320 * 240);
}

TEST_F(AppWindowsX11Test, ShapesKindsAndDetails) {
  auto windows = AppWindowsX11::Open(server_->display());
  ASSERT_NE(windows, nullptr);
  const Window dock = MakeWindow(0, 200, 320, 40);
  SetAtomProperty(dock, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DOCK");
  const Window marker = MakeWindow(100, 50, 40, 40);
  XChangeProperty(client_, marker, XInternAtom(client_, "WM_WINDOW_ROLE", False), XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(kPointerMarkerRole),
                  static_cast<int>(std::strlen(kPointerMarkerRole)));
  // An L-shaped window: two rectangles of a 40 x 40 box.
  XRectangle parts[] = {{0, 0, 40, 10}, {0, 10, 10, 30}};
  XShapeCombineRectangles(client_, marker, ShapeBounding, 0, 0, parts, 2, ShapeSet, Unsorted);
  const std::string title = "Fenêtre";
  XChangeProperty(client_, dock, XInternAtom(client_, "_NET_WM_NAME", False),
                  XInternAtom(client_, "UTF8_STRING", False), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  // Icons of 8, 32 and 16 pixels: the 16-pixel one is taken.
  std::vector<long> icons;
  for (long size : {8L, 32L, 16L}) {
    icons.push_back(size);
    icons.push_back(size);
    icons.insert(icons.end(), static_cast<size_t>(size * size), 0xFF000000L | size);
  }
  XChangeProperty(client_, dock, XInternAtom(client_, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(icons.data()),
                  static_cast<int>(icons.size()));
  XSync(client_, False);

  auto list = Until(*windows, [&](const AppWindowList& l) {
    return l.size() == 3 && l[0].kind == WindowKind::kPointerMarker &&
           l[1].kind == WindowKind::kDesktop && l[0].shape.size() == 2;
  });
  ASSERT_EQ(Ids(*list), (std::vector<uint64_t>{marker, dock, 0}));
  EXPECT_EQ((*list)[0].kind, WindowKind::kPointerMarker);
  EXPECT_EQ((*list)[0].shape, (std::vector<Rect>{{100, 50, 140, 60}, {100, 60, 110, 90}}));
  EXPECT_EQ(Area((*list)[0].visible), 40 * 10 + 10 * 30);
  EXPECT_EQ((*list)[1].kind, WindowKind::kDesktop);
  EXPECT_EQ(list->back().kind, WindowKind::kBackground);

  const AppWindowDetails details = windows->Describe(dock);
  EXPECT_EQ(details.title, title);
  EXPECT_EQ(details.icon.width, 16);
  ASSERT_EQ(details.icon.argb.size(), 256u);
  EXPECT_EQ(details.icon.argb[0], 0xFF000010u);
  EXPECT_EQ(details.program_file,
            std::filesystem::read_symlink("/proc/self/exe").filename().string());
  EXPECT_TRUE(windows->Describe(0).title.empty());

  XSetInputFocus(client_, dock, RevertToParent, CurrentTime);
  XSync(client_, False);
  EXPECT_EQ(windows->FocusedWindow(), dock);
}

}  // namespace
}  // namespace vqr::platform

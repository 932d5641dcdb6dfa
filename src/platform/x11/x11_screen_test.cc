#include <gtest/gtest.h>

// After the test framework: Xlib defines macros (None, Bool, Status) that clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>
#include <poll.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/testing/xvfb_server.h"
#include "platform/x11/screen_change_hints_x11.h"
#include "platform/x11/screen_lock_state_x11.h"
#include "platform/x11/screen_source_x11.h"
#include "platform/x11/window_system_x11.h"

namespace vqr::platform {
namespace {

// A private Xvfb and a client connection that draws into it, as a desktop program would.
class X11ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = XvfbServer::Start(640, 480);
    if (!server_) GTEST_SKIP() << "Xvfb is not available";
    client_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(client_, nullptr);
  }
  void TearDown() override {
    if (client_ != nullptr) XCloseDisplay(client_);
  }

  // A mapped window filled with `colour` (0xRRGGBB) whose area is (x, y, w, h) on the screen.
  Window MakeWindow(Window parent, int x, int y, int w, int h, unsigned long colour) {
    XSetWindowAttributes a;
    a.background_pixel = colour;
    a.override_redirect = True;
    const Window win = XCreateWindow(client_, parent, x, y, static_cast<unsigned>(w),
                                     static_cast<unsigned>(h), 0, CopyFromParent, InputOutput,
                                     CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XStoreName(client_, win, "test window");
    XMapWindow(client_, win);
    XSync(client_, False);
    return win;
  }

  std::unique_ptr<XvfbServer> server_;
  Display* client_ = nullptr;
};

// Both ways of reading the screen: shared memory, and plain requests.
class X11Capture : public X11ScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(X11Capture, CapturesWhatAClientDrewPixelForPixel) {
  auto source = ScreenSourceX11::Open(server_->display(), GetParam());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->uses_shared_memory(), GetParam());
  const ScreenGeometry g = source->Geometry();
  EXPECT_EQ(g.width, 640);
  EXPECT_EQ(g.height, 480);

  const Window root = DefaultRootWindow(client_);
  GC gc = XCreateGC(client_, root, 0, nullptr);
  XSetSubwindowMode(client_, gc, IncludeInferiors);
  XSetForeground(client_, gc, 0x00C03010);
  XFillRectangle(client_, root, gc, 100, 50, 40, 30);
  XSetForeground(client_, gc, 0x0020F0A0);
  XFillRectangle(client_, root, gc, 139, 79, 1, 1);
  XSync(client_, False);

  std::vector<uint8_t> pixels(4 * 60 * 50);
  ASSERT_EQ(source->Grab(90, 40, 60, 50, pixels.data(), 4 * 60), ScreenSource::GrabResult::kOk);
  auto at = [&](int x, int y) {
    const uint8_t* p = &pixels[4 * ((y - 40) * 60 + (x - 90))];
    return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16);
  };
  EXPECT_EQ(at(100, 50), 0x00C03010u);
  EXPECT_EQ(at(138, 78), 0x00C03010u);
  EXPECT_EQ(at(139, 79), 0x0020F0A0u);
  EXPECT_EQ(at(99, 50), 0u);
  EXPECT_EQ(at(140, 50), 0u);

  const std::vector<Point> points = {{100, 50}, {139, 79}, {5, 5}, {700, 5}, {-1, 0}};
  std::vector<std::optional<uint32_t>> read(points.size());
  source->ReadPixels(points, read);
  EXPECT_EQ(read[0], 0x00C03010u);
  EXPECT_EQ(read[1], 0x0020F0A0u);
  EXPECT_EQ(read[2], 0u);
  EXPECT_EQ(read[3], std::nullopt);
  EXPECT_EQ(read[4], std::nullopt);

  // Areas outside the screen are refused rather than sent to the server.
  EXPECT_EQ(source->Grab(600, 0, 41, 1, pixels.data(), 4 * 60), ScreenSource::GrabResult::kFailed);
  XFreeGC(client_, gc);
}

INSTANTIATE_TEST_SUITE_P(Both, X11Capture, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SharedMemory" : "GetImage"; });

TEST_F(X11ScreenTest, WindowAtPointTopLevelFocusAndList) {
  auto windows = WindowSystemX11::Open(server_->display());
  ASSERT_NE(windows, nullptr);
  const Window top = MakeWindow(DefaultRootWindow(client_), 50, 60, 300, 200, 0x404040);
  const Window child = MakeWindow(top, 10, 20, 100, 50, 0xFFFFFF);
  const Window other = MakeWindow(DefaultRootWindow(client_), 400, 300, 100, 100, 0x0000FF);

  auto hit = windows->WindowAtPoint(70, 90);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, child);
  EXPECT_EQ(hit->bounds, (Rect{60, 80, 160, 130}));
  auto root_of = windows->TopLevelOf(hit->id);
  ASSERT_TRUE(root_of);
  EXPECT_EQ(root_of->id, top);
  EXPECT_EQ(root_of->bounds, (Rect{50, 60, 350, 260}));
  EXPECT_EQ(root_of->title, "test window");
  EXPECT_EQ(windows->WindowAtPoint(20, 20), std::nullopt);  // only the root there

  EXPECT_EQ(windows->FocusedWindow(), std::nullopt);
  XSetInputFocus(client_, child, RevertToParent, CurrentTime);
  XSync(client_, False);
  auto focused = windows->FocusedWindow();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->id, child);

  const std::vector<WindowInfo> list = windows->TopLevelWindows();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].id, other);  // topmost first
  EXPECT_EQ(list[1].id, top);
  XDestroyWindow(client_, child);
  XSync(client_, False);
  EXPECT_EQ(windows->TopLevelOf(child), std::nullopt);
}

// Whether `fd` has something to read within `ms` milliseconds.
bool Readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// The saver's state follows the server's announcements: after the first question, asking costs
// no request, each change makes the connection readable (a sleeping capture wakes for it), and
// asking reads it empty again.
TEST_F(X11ScreenTest, ScreenSaverCountsAsLockedFromTheServersAnnouncements) {
  auto lock_state = ScreenLockStateX11::Open(server_->display());
  ASSERT_NE(lock_state, nullptr);
  const int fd = lock_state->change_descriptor();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(lock_state->IsLocked());
  const struct {
    int mode;
    bool locked;
  } steps[] = {{ScreenSaverActive, true},
               {ScreenSaverReset, false},
               {ScreenSaverActive, true},
               {ScreenSaverReset, false}};
  for (const auto& step : steps) {
    XForceScreenSaver(client_, step.mode);
    XSync(client_, False);
    EXPECT_TRUE(Readable(fd, 5000)) << "no announcement for mode " << step.mode;
    EXPECT_EQ(lock_state->IsLocked(), step.locked) << "mode " << step.mode;
    EXPECT_FALSE(Readable(fd, 0));
    EXPECT_EQ(lock_state->IsLocked(), step.locked);
  }
  EXPECT_EQ(lock_state->requests_sent(), 0u);

  // Opened while the saver is on: the first question finds it.
  XForceScreenSaver(client_, ScreenSaverActive);
  XSync(client_, False);
  auto opened_locked = ScreenLockStateX11::Open(server_->display());
  ASSERT_NE(opened_locked, nullptr);
  EXPECT_TRUE(opened_locked->IsLocked());
  XForceScreenSaver(client_, ScreenSaverReset);
  XSync(client_, False);
  ASSERT_TRUE(Readable(opened_locked->change_descriptor(), 5000));
  EXPECT_FALSE(opened_locked->IsLocked());
}

TEST_F(X11ScreenTest, ChangeReportsNameTheDrawnArea) {
  auto hints = ScreenChangeHintsX11::Open(server_->display());
  ASSERT_NE(hints, nullptr);
  std::vector<Rect> areas;
  hints->TakeChangedAreas(&areas);
  areas.clear();
  const Window root = DefaultRootWindow(client_);
  GC gc = XCreateGC(client_, root, 0, nullptr);
  XSetForeground(client_, gc, 0xFFFFFF);
  XFillRectangle(client_, root, gc, 200, 100, 8, 16);
  XSync(client_, False);
  for (int i = 0; i < 50 && areas.empty(); ++i) {
    hints->TakeChangedAreas(&areas);
    if (areas.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0], (Rect{200, 100, 208, 116}));
  areas.clear();
  hints->TakeChangedAreas(&areas);
  EXPECT_TRUE(areas.empty());  // taken once
  // A screen that stays as it is costs the server nothing: no request goes out.
  const uint64_t requests = hints->requests_sent();
  for (int i = 0; i < 20; ++i) hints->TakeChangedAreas(&areas);
  EXPECT_TRUE(areas.empty());
  EXPECT_EQ(hints->requests_sent(), requests);
  // Drawing into a window on the root is reported too, and again after the quiet time.
  const Window win = MakeWindow(DefaultRootWindow(client_), 300, 200, 40, 30, 0x000000);
  for (int i = 0; i < 50 && areas.empty(); ++i) {  // the mapping's own damage
    hints->TakeChangedAreas(&areas);
    if (areas.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(areas.empty());
  areas.clear();
  XFillRectangle(client_, win, gc, 4, 6, 10, 10);
  XSync(client_, False);
  for (int i = 0; i < 50 && areas.empty(); ++i) {
    hints->TakeChangedAreas(&areas);
    if (areas.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0], (Rect{304, 206, 314, 216}));
  XFreeGC(client_, gc);
}

TEST_F(X11ScreenTest, VanishedServerFailsCallsInsteadOfEndingTheProcess) {
  auto source = ScreenSourceX11::Open(server_->display());
  auto windows = WindowSystemX11::Open(server_->display());
  auto lock_state = ScreenLockStateX11::Open(server_->display());
  auto hints = ScreenChangeHintsX11::Open(server_->display());
  ASSERT_TRUE(source && windows && lock_state && hints);
  EXPECT_TRUE(hints->ReportsEveryChange());
  XCloseDisplay(client_);
  client_ = nullptr;
  const std::string socket = "/tmp/.X11-unix/X" + server_->display().substr(1);
  server_.reset();  // stops Xvfb
  std::vector<uint8_t> pixels(4 * 10);
  EXPECT_NE(source->Grab(0, 0, 10, 1, pixels.data(), 40), ScreenSource::GrabResult::kOk);
  EXPECT_EQ(windows->WindowAtPoint(5, 5), std::nullopt);
  EXPECT_EQ(source->Geometry().width, 0);
  EXPECT_FALSE(lock_state->IsLocked());
  // Its socket stays readable at the end of the stream: a wait must no longer watch it.
  EXPECT_EQ(lock_state->change_descriptor(), -1);
  // The reports' connection breaks as well: a capture must look for changes itself again.
  hints->WaitForChanges(std::chrono::seconds(5));
  std::vector<Rect> areas;
  hints->TakeChangedAreas(&areas);
  EXPECT_FALSE(hints->ReportsEveryChange());
  const bool reopened = source->Reopen();
  // Another test's server may have taken the freed display number meanwhile.
  if (!std::filesystem::exists(socket)) {
    EXPECT_FALSE(reopened);
  }
}

}  // namespace
}  // namespace vqr::platform

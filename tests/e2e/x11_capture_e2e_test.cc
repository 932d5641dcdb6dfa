// The showing side's capture of a real X11 screen (a private Xvfb) against this frame buffer,
// through the real screen messages.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/le_bytes.h"
#include "screen/capture.h"
#include "screen/colour_reduction.h"
#include "screen/nearest_colour_table.h"
#include "screen/screen_messages.h"
#include "screen/testing/fake_screen_sender.h"
#include "screen/testing/synthetic_desktop.h"
#include "view/screen_table.h"
#include "view/shown_picture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/scrnsaver.h>

#include "platform/testing/xvfb_server.h"
#include "platform/x11/screen_change_hints_x11.h"
#include "platform/x11/screen_lock_state_x11.h"
#include "platform/x11/x11_screen.h"

namespace vqr::view {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

class NullSink : public RepaintSink, public RefreshRequester {
 public:
  void ScreenUpdated(int32_t, const platform::Rect&) override {}
  void ScreensChanged(int32_t) override {}
  void RequestFullRefresh() override {}
};

// Counts what the capture reads from the screen.
class CountingSource : public platform::ScreenSource {
 public:
  explicit CountingSource(platform::ScreenSource& source) : source_(source) {}
  platform::ScreenGeometry Geometry() override { return source_.Geometry(); }
  GrabResult Grab(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* dest,
                  size_t dest_stride) override {
    ++reads;
    return source_.Grab(x, y, width, height, dest, dest_stride);
  }
  void ReadPixels(std::span<const platform::Point> points,
                  std::span<std::optional<uint32_t>> out) override {
    ++reads;
    source_.ReadPixels(points, out);
  }
  bool Reopen() override { return source_.Reopen(); }

  std::atomic<int> reads{0};  // grabs and pixel reads

 private:
  platform::ScreenSource& source_;
};

class X11CaptureTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 1920;
  static constexpr int kHeight = 1080;

  void SetUp() override {
    server_ = platform::XvfbServer::Start(kWidth, kHeight, 24);
    if (!server_) GTEST_SKIP() << "Xvfb is not available";
    client_ = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(client_, nullptr);
    ASSERT_TRUE(platform::OpenX11Screen(server_->display(), &x11_));
    table_ = std::make_unique<ScreenTable>(&codec_, &sink_, &sink_, ScreenTable::Options{});
    table_->SetStarted(true);
  }
  void TearDown() override {
    if (client_ != nullptr) XCloseDisplay(client_);
  }

  // The whole screen as the server holds it, top row first.
  std::vector<uint32_t> ScreenPixels() {
    XImage* image =
        XGetImage(client_, DefaultRootWindow(client_), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels[static_cast<size_t>(y) * kWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // Delivers the capture's messages as they come until the replica shows `expected` or 30 s
  // have passed; returns the first differing pixel then (-1 when none differs).
  long DeliverUntilEqual(const Bytes& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    long difference = 0;
    do {
      sender_.WaitUntil([](const auto& ms) { return !ms.empty(); }, 200ms);
      for (const Bytes& m : sender_.TakeMessages()) table_->HandleScreenMessage(m);
      difference = FirstDifference(expected);
    } while (difference != -1 && std::chrono::steady_clock::now() < deadline);
    return difference;
  }

  // Index of the first pixel where the replica differs from `expected` (RGB), -1 when none does.
  long FirstDifference(const Bytes& expected) {
    std::lock_guard lock(table_->viewer_lock());
    const screen::ScreenRecord* r = table_->replica(0);
    if (r == nullptr) return 0;
    const Bytes shown = ShownPictureToRgb(*r).rgb;
    if (shown.size() != expected.size()) return 0;
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] != expected[i]) return static_cast<long>(i / 3);
    }
    return -1;
  }

  Bytes Expected(const std::vector<uint32_t>& pixels, int32_t depth) {
    screen::NearestColourTable nearest;
    nearest.Build(screen::ShowingSidePalette());
    const screen::PaletteBlock palette = screen::ShowingSidePalette();
    Bytes rgb;
    rgb.reserve(pixels.size() * 3);
    auto widen = [](int v) { return static_cast<uint8_t>(v * 8 + v / 4); };
    for (uint32_t p : pixels) {
      if (depth == 16) {
        const uint16_t v = screen::To555(p);
        rgb.insert(rgb.end(), {widen(v >> 10), widen((v >> 5) & 31), widen(v & 31)});
      } else {
        const screen::Bgr c = screen::PaletteEntry(palette, nearest[nearest.Key(p)]);
        rgb.insert(rgb.end(), {c.red, c.green, c.blue});
      }
    }
    return rgb;
  }

  std::unique_ptr<platform::XvfbServer> server_;
  Display* client_ = nullptr;
  platform::X11Screen x11_;
  screen::BlockCodec codec_;
  screen::FakeScreenSender sender_;
  NullSink sink_;
  std::unique_ptr<ScreenTable> table_;
};

class X11Capture : public X11CaptureTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(X11Capture, ReplicaEqualsTheScreenAndFollowsAMovedWindow) {
  const int32_t depth = GetParam();
  // A desktop-like picture on the root window, and a window of a test client above it.
  const std::vector<uint32_t> desktop = screen::SyntheticDesktop(kWidth, kHeight, 3);
  const Window root = DefaultRootWindow(client_);
  XImage* image = XCreateImage(client_, DefaultVisual(client_, 0), 24, ZPixmap, 0,
                               reinterpret_cast<char*>(const_cast<uint32_t*>(desktop.data())),
                               kWidth, kHeight, 32, kWidth * 4);
  GC gc = XCreateGC(client_, root, 0, nullptr);
  XPutImage(client_, root, gc, image, 0, 0, 0, 0, kWidth, kHeight);
  image->data = nullptr;
  XDestroyImage(image);
  XSetWindowAttributes a;
  a.background_pixel = 0x00E0A020;
  a.override_redirect = True;
  const Window window =
      XCreateWindow(client_, root, 300, 200, 400, 250, 0, CopyFromParent, InputOutput,
                    CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
  XMapWindow(client_, window);
  XSync(client_, False);

  screen::CaptureOptions options;
  options.is_session_master = depth == 16;
  // Depth 8 finds changes with the probe alone, depth 16 with the server's change reports.
  platform::ScreenChangeHints* hints = depth == 16 ? x11_.change_hints.get() : nullptr;
  ASSERT_TRUE(depth != 16 || hints != nullptr);
  std::atomic<int> cycles{0};
  screen::CaptureDeps deps;
  deps.screen = x11_.source.get();
  deps.windows = x11_.windows.get();
  deps.lock_state = x11_.lock_state.get();
  deps.change_hints = hints;
  deps.sender = &sender_;
  deps.block_codec = &codec_;
  deps.cycle_done = [&] { ++cycles; };
  screen::Capture capture(deps, options);
  capture.StartCapture();
  EXPECT_EQ(DeliverUntilEqual(Expected(ScreenPixels(), depth)), -1);

  // A still screen sends nothing, however many times the capture looks.
  sender_.TakeMessages();
  const int seen = cycles.load();
  for (int i = 0; i < 1000 && cycles.load() < seen + 4; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(cycles.load(), seen + 4);
  EXPECT_TRUE(sender_.TakeMessages().empty());

  // Moving the window is found as well.
  XMoveWindow(client_, window, 900, 500);
  XFillRectangle(client_, window, gc, 10, 10, 50, 50);
  XSync(client_, False);
  EXPECT_EQ(DeliverUntilEqual(Expected(ScreenPixels(), depth)), -1);
  capture.StopCapture();
  XFreeGC(client_, gc);
}

// With the server's change reports, a still screen costs the server nothing: no screen reads and
// no requests on the reports' and the lock state's connections, however long it stays still (here
// longer than the quarter second at which the lock and the screen used to be checked). Only the
// saver's announcement wakes the capture to lock, since nothing else would before an hour.
TEST_F(X11CaptureTest, AStillScreenCostsTheServerNothingAndTheSaverStillLocksIt) {
  auto* hints = dynamic_cast<platform::ScreenChangeHintsX11*>(x11_.change_hints.get());
  auto* lock_state = dynamic_cast<platform::ScreenLockStateX11*>(x11_.lock_state.get());
  ASSERT_TRUE(hints != nullptr && lock_state != nullptr);
  CountingSource source(*x11_.source);
  std::atomic<int> cycles{0};
  screen::CaptureDeps deps;
  deps.screen = &source;
  deps.windows = x11_.windows.get();
  deps.lock_state = lock_state;
  deps.change_hints = hints;
  deps.sender = &sender_;
  deps.block_codec = &codec_;
  deps.cycle_done = [&] { ++cycles; };
  screen::CaptureOptions options;
  options.idle_wait_limit = std::chrono::hours(1);
  screen::Capture capture(deps, options);
  capture.StartCapture();
  EXPECT_EQ(DeliverUntilEqual(Expected(ScreenPixels(), 8)), -1);

  for (int i = 0; i < 3; ++i) {  // the last passes end; from here on the screen is still
    capture.WakeCapture();
    std::this_thread::sleep_for(50ms);
  }
  sender_.TakeMessages();
  const int reads = source.reads.load();
  const uint64_t hint_requests = hints->requests_sent();
  const uint64_t lock_requests = lock_state->requests_sent();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(source.reads.load(), reads);
  EXPECT_EQ(hints->requests_sent(), hint_requests);
  EXPECT_EQ(lock_state->requests_sent(), lock_requests);
  EXPECT_TRUE(sender_.TakeMessages().empty());

  const int cycles_before = cycles.load();
  XForceScreenSaver(client_, ScreenSaverActive);
  XSync(client_, False);
  for (int i = 0; i < 1000 && !capture.workstation_locked(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(capture.workstation_locked());
  EXPECT_GT(cycles.load(), cycles_before);
  XForceScreenSaver(client_, ScreenSaverReset);
  XSync(client_, False);
  for (int i = 0; i < 1000 && capture.workstation_locked(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(capture.workstation_locked());
  EXPECT_EQ(lock_state->requests_sent(), lock_requests);
  capture.StopCapture();
}

INSTANTIATE_TEST_SUITE_P(Depths, X11Capture, ::testing::Values(8, 16),
                         [](const auto& info) { return "Depth" + std::to_string(info.param); });

}  // namespace
}  // namespace vqr::view

// The customer's real screen reaches the supporter: a private Xvfb that a test X client draws on,
// a real vqr-relay, vqr-master and vqr_k in console mode sharing that display. The master's
// snapshot must equal the screen pixel for pixel, reduced to the colour depth in use.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <thread>

#include "master/png_file.h"
#include "recording/recording_format.h"
#include "screen/colour_reduction.h"
#include "screen/nearest_colour_table.h"
#include "screen/palette_block.h"
#include "screen/reference_codec.h"
#include "screen/screen_messages.h"
#include "session_fixture.h"
#include "view/screen_table.h"
#include "view/shown_picture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class ScreenE2eTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    xvfb_ = platform::XvfbServer::Start(kWidth, kHeight, 24);
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not available";
    client_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(client_, nullptr);
    root_ = DefaultRootWindow(client_);
    gc_ = XCreateGC(client_, root_, 0, nullptr);
  }
  void TearDown() override {
    if (client_ != nullptr) {
      XFreeGC(client_, gc_);
      XCloseDisplay(client_);
    }
    SessionFixture::TearDown();  // the programs first, then the display they use
    xvfb_.reset();
  }

  // A desktop worth looking at: filled areas, text, and a picture with thousands of colours.
  void DrawDesktop() {
    XSetForeground(client_, gc_, 0x3A6EA5);
    XFillRectangle(client_, root_, gc_, 0, 0, kWidth, kHeight);
    XSetForeground(client_, gc_, 0xC0C0C0);
    XFillRectangle(client_, root_, gc_, 0, kHeight - 40, kWidth, 40);
    XSetForeground(client_, gc_, 0x000000);
    for (int line = 0; line < 30; ++line) {
      const std::string text = "Line " + std::to_string(line) + ": the quick brown fox 0123456789";
      XDrawString(client_, root_, gc_, 40, 60 + line * 16, text.c_str(),
                  static_cast<int>(text.size()));
    }
    // 512 x 384 pixels of random colours next to smooth gradients.
    std::mt19937 random(20261213);
    std::vector<uint32_t> pixels(512 * 384);
    for (size_t i = 0; i < pixels.size(); ++i) {
      const uint32_t x = i % 512;
      const uint32_t y = static_cast<uint32_t>(i / 512);
      pixels[i] =
          x < 256 ? random() & 0xFFFFFF : (x * 255 / 511) << 16 | (y * 255 / 383) << 8 | 0x40;
    }
    XImage* image = XCreateImage(client_, DefaultVisual(client_, 0), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), 512, 384, 32, 512 * 4);
    XPutImage(client_, root_, gc_, image, 0, 0, 1200, 150, 512, 384);
    image->data = nullptr;  // ours, not Xlib's to free
    XDestroyImage(image);
    XSync(client_, False);
  }

  // A test client's window (no window manager: placed where it is asked).
  Window OpenWindow(int x, int y) {
    XSetWindowAttributes a;
    a.background_pixel = 0xF0E68C;
    a.override_redirect = True;
    const Window w = XCreateWindow(client_, root_, x, y, 420, 260, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    XMapWindow(client_, w);
    DrawInWindow(w);
    return w;
  }
  void DrawInWindow(Window w) {
    XSync(client_, False);
    XSetForeground(client_, gc_, 0x8B0000);
    XFillRectangle(client_, w, gc_, 20, 20, 120, 80);
    XDrawString(client_, w, gc_, 20, 140, "A window of the test client", 26);
    XSync(client_, False);
  }

  // The whole screen as the server holds it, top row first.
  std::vector<uint32_t> ScreenPixels() {
    XImage* image = XGetImage(client_, root_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    std::vector<uint32_t> pixels(static_cast<size_t>(kWidth) * kHeight);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        pixels[static_cast<size_t>(y) * kWidth + x] = XGetPixel(image, x, y) & 0xFFFFFF;
      }
    }
    XDestroyImage(image);
    return pixels;
  }

  // What the supporter must see of `pixels` at `depth`: 16 bits keep 5 bits per channel (widened
  // back as v * 8 + v / 4), 8 bits the nearest colour of the showing side's palette.
  static Bytes Expected(const std::vector<uint32_t>& pixels, int depth) {
    screen::NearestColourTable nearest;
    const screen::PaletteBlock palette = screen::ShowingSidePalette();
    nearest.Build(palette);
    auto widen = [](int v) { return static_cast<uint8_t>(v * 8 + v / 4); };
    Bytes rgb;
    rgb.reserve(pixels.size() * 3);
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

  // One snapshot from the master, read back; std::nullopt when it wrote none.
  std::optional<view::RgbImage> Snapshot() {
    const std::string path = folder_ + "/shot.png";
    const size_t from = master_->Output().size();
    master_->WriteLine("snapshot " + path);
    if (!master_->WaitFor("snapshot " + path, 15s, from)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    const Bytes png((std::istreambuf_iterator<char>(in)), {});
    return master::DecodePng(png);
  }

  // Takes snapshots until one equals `expected` or 60 s have passed. Returns "" when equal, else
  // where the last one differed.
  std::string SnapshotUntilEqual(const Bytes& expected) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string difference;
    do {
      std::optional<view::RgbImage> shot = Snapshot();
      if (!shot) {
        difference = "no snapshot: " + master_->Output().substr(0, 2000);
      } else if (shot->width != kWidth || shot->height != kHeight) {
        difference = "size " + std::to_string(shot->width) + "x" + std::to_string(shot->height);
      } else {
        difference.clear();
        for (size_t i = 0; i < expected.size(); ++i) {
          if (shot->rgb[i] != expected[i]) {
            const size_t pixel = i / 3;
            difference = "first difference at x " + std::to_string(pixel % kWidth) + ", y " +
                         std::to_string(pixel / kWidth);
            break;
          }
        }
        if (difference.empty()) return "";
      }
      std::this_thread::sleep_for(300ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return difference;
  }

  // Relay, master and a customer on the test display, joined.
  void StartCustomer() {
    const std::string relay = StartRelay();
    const std::string sid = StartMaster(relay);
    ChildProcess::Options options;
    options.environment["DISPLAY"] = xvfb_->display();
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    customer_ = &Start(
        {VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
        options);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
  }
  // The same, and the master asks the customer to show.
  void StartSharing() {
    ASSERT_NO_FATAL_FAILURE(StartCustomer());
    master_->WriteLine("support");
    ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
  }

  std::unique_ptr<platform::XvfbServer> xvfb_;
  Display* client_ = nullptr;
  Window root_ = 0;
  GC gc_ = nullptr;
  ChildProcess* customer_ = nullptr;
};

TEST_F(ScreenE2eTest, TheSupporterSeesTheCustomersScreenPixelForPixelAtBothDepths) {
  DrawDesktop();
  const Window window = OpenWindow(300, 200);
  ASSERT_NO_FATAL_FAILURE(StartSharing());

  // A customer who is not the master starts at 8 bits.
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth 8", 30s)) << master_->Output();
  master_->WriteLine("wait-screen 30");
  ASSERT_TRUE(master_->WaitFor("wait-screen ready 2", 35s)) << master_->Output();
  EXPECT_NE(master_->Output().find("\nupdate "), std::string::npos);
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 8)), "");

  // A window the test client moves and draws in arrives as well.
  XMoveWindow(client_, window, 900, 600);
  DrawInWindow(window);
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 8)), "");

  const size_t from = master_->Output().size();
  master_->WriteLine("depth 16");
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth 16", 30s, from)) << master_->Output();
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 16)), "");

  // A second window, drawn while sharing at 16 bits.
  OpenWindow(100, 700);
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 16)), "");

  master_->WriteLine("quit");
  EXPECT_EQ(customer_->WaitForExit(60s), 0) << customer_->Output();
  EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
}

// Text scrolled line by line, as a terminal does: both programs know the reference codec, so the
// updates use it; the supporter's picture is still the screen's, pixel for pixel, at both depths,
// and a recording made meanwhile holds standard updates only and plays to the same picture.
TEST_F(ScreenE2eTest, ScrolledTextArrivesExactlyInTheReferenceCodecAndIsRecordedInTheStandardOne) {
  DrawDesktop();
  ASSERT_NO_FATAL_FAILURE(StartSharing());
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth 8", 30s)) << master_->Output();
  master_->WriteLine("wait-screen 30");
  ASSERT_TRUE(master_->WaitFor("wait-screen ready 2", 35s)) << master_->Output();
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 8)), "");

  int line = 30;
  auto scroll = [&](int times) {
    for (int i = 0; i < times; ++i, ++line) {
      XCopyArea(client_, root_, root_, gc_, 30, 60, 700, 480, 30, 44);
      XSetForeground(client_, gc_, 0x3A6EA5);
      XFillRectangle(client_, root_, gc_, 30, 524, 700, 16);
      XSetForeground(client_, gc_, 0xFFFFFF);
      const std::string text = "Line " + std::to_string(line) + ": jumps over the lazy dog";
      XDrawString(client_, root_, gc_, 40, 536, text.c_str(), static_cast<int>(text.size()));
      XSync(client_, False);
      std::this_thread::sleep_for(50ms);
    }
  };
  const std::string recording = folder_ + "/scroll.vq2";
  size_t from = master_->Output().size();
  master_->WriteLine("record " + recording);
  ASSERT_TRUE(master_->WaitFor("recording on", 15s, from)) << master_->Output();
  scroll(12);
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 8)), "");
  EXPECT_NE(master_->Output().find(" codec 2\n", from), std::string::npos) << master_->Output();
  from = master_->Output().size();
  master_->WriteLine("stop-record");
  ASSERT_TRUE(master_->WaitFor("recording off", 15s, from)) << master_->Output();

  // The recording: no update in the reference codec, and played it shows the screen.
  const std::optional<recording::LoadedRecording> loaded = recording::LoadRecording(recording);
  ASSERT_TRUE(loaded);
  view::IgnoringScreenSink quiet;
  screen::BlockCodec codec;
  view::ScreenTable player(&codec, &quiet, &quiet, {});
  player.SetStarted(true);
  int updates = 0;
  for (size_t at = 0;;) {
    const recording::RecordStep step = recording::ReadRecordAt(loaded->data, at);
    if (step.kind != recording::RecordStep::Kind::kRecord) break;
    at = step.next;
    if (step.type != 2) continue;
    if (step.bytes.size() >= 8 && step.bytes[0] == screen::kScreenUpdate) {
      ++updates;
      EXPECT_NE(step.bytes[4], screen::kCodecReference);
    }
    player.HandleScreenMessage(step.bytes);
  }
  EXPECT_GT(updates, 0);
  {
    std::lock_guard lock(player.viewer_lock());
    const screen::ScreenRecord* r = player.replica(2);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(view::ShownPictureToRgb(*r).rgb == Expected(ScreenPixels(), 8));
  }

  from = master_->Output().size();
  master_->WriteLine("depth 16");
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth 16", 30s, from)) << master_->Output();
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 16)), "");
  from = master_->Output().size();
  scroll(12);
  EXPECT_EQ(SnapshotUntilEqual(Expected(ScreenPixels(), 16)), "");
  EXPECT_NE(master_->Output().find(" codec 2\n", from), std::string::npos) << master_->Output();

  master_->WriteLine("quit");
  EXPECT_EQ(customer_->WaitForExit(60s), 0) << customer_->Output();
  EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
}

TEST_F(ScreenE2eTest, AScreenPaintedOnceBeforeTheSessionArrivesWholeRightAfterSupport) {
  // Painted before anything runs and never touched again: only the start of the showing side can
  // bring it to the supporter.
  DrawDesktop();
  OpenWindow(300, 200);
  const Bytes expected = Expected(ScreenPixels(), 16);
  ASSERT_NO_FATAL_FAILURE(StartCustomer());
  // Asked for before the customer shows anything: kept for the start of its showing side.
  master_->WriteLine("depth 16");
  const size_t from = master_->Output().size();
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("ack 7 2", 30s, from)) << master_->Output();
  const auto acknowledged = std::chrono::steady_clock::now();
  // The first and only description already has the depth asked for.
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth", 5s, from)) << master_->Output();
  EXPECT_EQ(master_->Output().find("screen 2 1920x1080 depth 8", from), std::string::npos);

  // Snapshots until one is the whole screen, asking for none later than 2 s after the
  // acknowledgement.
  std::string difference = "no snapshot taken";
  int snapshots = 0;
  auto asked = acknowledged;
  while (std::chrono::steady_clock::now() - acknowledged < 2s) {
    asked = std::chrono::steady_clock::now();
    const std::optional<view::RgbImage> shot = Snapshot();
    ++snapshots;
    if (!shot) continue;
    difference = shot->rgb == expected ? "" : "differs";
    if (difference.empty()) break;
  }
  EXPECT_EQ(difference, "") << "after " << snapshots << " snapshots\n" << master_->Output();
  std::printf(
      "static screen: whole in the snapshot asked for %lld ms after the acknowledgement "
      "(%d snapshots)\n",
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(asked - acknowledged).count()),
      snapshots);
  // A refresh sends it again, whole, although nothing changed.
  const size_t before_refresh = master_->Output().size();
  master_->WriteLine("refresh");
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth 16", 10s, before_refresh))
      << master_->Output();
  EXPECT_EQ(SnapshotUntilEqual(expected), "");

  master_->WriteLine("quit");
  EXPECT_EQ(customer_->WaitForExit(60s), 0) << customer_->Output();
  EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
}

TEST_F(ScreenE2eTest, APresentingMasterSharesItsOwnDisplayWithTheViewingCustomer) {
  DrawDesktop();
  const std::string relay = StartRelay();
  ChildProcess::Options with_display;
  with_display.environment["DISPLAY"] = xvfb_->display();
  with_display.environment["VQR_LEFT_WAIT_MS"] = "500";
  master_ = &Start({VQR_MASTER_BINARY, "--relay", relay, "--password", "pw1"}, with_display);
  ASSERT_TRUE(master_->WaitFor("session ")) << master_->Output();
  std::smatch id;
  const std::string out = master_->Output();
  ASSERT_TRUE(std::regex_search(out, id, std::regex("session (\\d+)\n")));
  with_display.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  customer_ = &Start({VQR_K_BINARY, "/console", "/sid:" + id[1].str(), "/pwd:pw1", "/username:Anna",
                      "/server:" + relay},
                     with_display);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();

  master_->WriteLine("present");
  EXPECT_TRUE(master_->WaitFor("ack 99 2")) << master_->Output();
  EXPECT_TRUE(master_->WaitFor("\nshowing\n")) << master_->Output();
  // The customer views (with a display there to look at) and stays until the master ends.
  EXPECT_TRUE(master_->WaitFor("2:Anna:viewing")) << master_->Output();
  std::this_thread::sleep_for(2s);
  EXPECT_TRUE(customer_->running()) << customer_->Output();
  master_->WriteLine("quit");
  EXPECT_EQ(customer_->WaitForExit(60s), 0) << customer_->Output();
  EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
}

TEST_F(ScreenE2eTest, WaitScreenSaysSoWhenNothingArrives) {
  // No customer: nothing is shown, so the wait runs out and says so.
  const std::string relay = StartRelay();
  StartMaster(relay);
  master_->WriteLine("wait-screen 1");
  EXPECT_TRUE(master_->WaitFor("wait-screen timeout", 10s)) << master_->Output();
  master_->WriteLine("snapshot " + folder_ + "/none.png");
  EXPECT_TRUE(master_->WaitFor("error no%20screen%20has%20arrived")) << master_->Output();
}

}  // namespace
}  // namespace vqr::e2e

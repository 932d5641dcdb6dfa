// The customer's toolbar while its screen is shown, on a private Xvfb with a real vqr-relay,
// vqr-master and windowed vqr_k, driven by xdotool: the share warning before the first picture, the
// strip at the top of the screen (and as the dark negative in the master's picture), F11 taking
// the control back and giving it again, the strip's exit, and the warning's No. The pictures go
// to the build's artifacts.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "master/png_file.h"
#include "top_windows.h"
#include "x_screen.h"
#include "xvfb_session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 20s;
constexpr char kToolbarTitle[] = "^Velquor [0-9.]+$";
constexpr char kWarningTitle[] = "^Share desktop$";
// The test's own window on the customer's display, which logs the clicks that reach it.
constexpr int kWindowX = 200, kWindowY = 300, kWindowW = 300, kWindowH = 200;

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

int Brightest(uint32_t rgb) {
  return std::max({static_cast<int>(rgb >> 16) & 255, static_cast<int>(rgb >> 8) & 255,
                   static_cast<int>(rgb) & 255});
}

class HostToolbarE2eTest : public XvfbSessionFixture {
 protected:
  void SetUp() override {
    XvfbSessionFixture::SetUp();
    display_ = OpenXvfb(1024, 768, &name_);
    if (display_ == nullptr) GTEST_SKIP() << "Xvfb is not available";
    XSetWindowAttributes a;
    a.background_pixel = 0xF0E68C;
    a.override_redirect = True;
    a.event_mask = ButtonPressMask;
    window_ = XCreateWindow(display_, DefaultRootWindow(display_), kWindowX, kWindowY, kWindowW,
                            kWindowH, 0, CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapWindow(display_, window_);
    XSync(display_, False);
  }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    ChildProcess::Options options;
    options.environment["DISPLAY"] = name_;
    ChildProcess tool(std::move(args), options);
    EXPECT_EQ(tool.WaitForExit(10s), 0) << tool.Output();
  }
  void Click(int x, int y) {
    Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  }

  // Relay, master and the windowed customer on the test display; the master asked for support and
  // the share warning is up.
  void StartSupport() {
    const std::string relay = StartRelay();
    const std::string sid = StartMaster(relay);
    ChildProcess::Options options;
    options.environment["DISPLAY"] = name_;
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    customer_ = &Start(
        {VQR_K_BINARY, "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay}, options);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output();
    master_->WriteLine("support");
    ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
    warning_ = WaitForTopWindow(display_, kWarningTitle, kLimit);
    ASSERT_TRUE(warning_) << "no share warning: " << TopWindowTitles(display_)
                          << customer_->Output();
  }

  // Answers the share warning from the keyboard: "Yes" is its default button; "No" is two tabs on.
  void AnswerWarning(bool yes) {
    Xdotool({"windowfocus", "--sync", std::to_string(warning_->id)});
    if (yes) {
      Xdotool({"key", "Return"});
    } else {
      Xdotool({"key", "Tab", "Tab", "space"});
    }
  }

  // The toolbar as it is now: its title and its size (the session-ended window has its title).
  std::optional<TopWindow> Toolbar() {
    const std::regex title(kToolbarTitle);
    for (const TopWindow& w : TopWindows(display_)) {
      if (std::regex_search(w.title, title) && w.width == 640 && w.height == 35) return w;
    }
    return std::nullopt;
  }

  // The clicks (root coordinates) that reached the test window so far.
  std::vector<std::pair<int, int>> TakeClicks() {
    while (XPending(display_) > 0) {
      XEvent e;
      XNextEvent(display_, &e);
      if (e.type == ButtonPress) clicks_.emplace_back(e.xbutton.x_root, e.xbutton.y_root);
    }
    return clicks_;
  }

  // The control holder the customer reported, as the master's participant list shows it.
  bool WaitForHolder(const std::string& holder) {
    return WaitUntil([&] {
      const size_t from = master_->Output().size();
      master_->WriteLine("names");
      return master_->WaitFor("2:Anna:showing:" + holder + "\n", 2s, from).has_value();
    });
  }

  std::string name_;
  Display* display_ = nullptr;
  Window window_ = 0;
  ChildProcess* customer_ = nullptr;
  std::optional<TopWindow> warning_;
  std::vector<std::pair<int, int>> clicks_;
};

TEST_F(HostToolbarE2eTest, TheToolbarShowsGuardsTheControlAndEndsTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartSupport());
  SavePng(Grab(display_), "host_share_warning.png");
  // Nothing is shared before the answer.
  master_->WriteLine("wait-screen 1");
  ASSERT_TRUE(master_->WaitFor("wait-screen timeout")) << master_->Output();
  AnswerWarning(true);
  master_->WriteLine("wait-screen 30");
  ASSERT_TRUE(master_->WaitFor("wait-screen ready", 40s)) << master_->Output();

  // The strip: 640 x 35, centred at the top, out under the pointer.
  std::optional<TopWindow> bar;
  ASSERT_TRUE(WaitUntil([&] { return (bar = Toolbar()).has_value(); }))
      << TopWindowTitles(display_);
  EXPECT_EQ(bar->width, 640);
  EXPECT_EQ(bar->height, 35);
  EXPECT_EQ(bar->x, (1024 - 640) / 2);
  Xdotool({"mousemove", std::to_string(bar->x + 100), "2"});
  ASSERT_TRUE(WaitUntil([&] { return (bar = Toolbar()) && bar->y == 0; }))
      << "the strip did not come out under the pointer";
  const Picture screen = Grab(display_);
  SavePng(screen, "host_toolbar.png");

  // The master sees the strip as a dark negative: the session label's light ground comes out
  // nearly black where the customer's screen is bright.
  const int label_x = bar->x + 180 + 100, label_y = 17 + 7;
  ASSERT_GT(Brightest(screen.at(label_x, label_y)), 200) << "no light label ground on the strip";
  ASSERT_GT(Brightest(screen.at(kWindowX + 10, kWindowY + 10)), 200);
  bool dark = false;
  WaitUntil([&] {
    const std::optional<view::RgbImage> shot = Snapshot(folder_ + "/master.png");
    if (!shot || shot->width != 1024) return false;
    auto brightest = [&](int x, int y) {
      const size_t at = (static_cast<size_t>(y) * shot->width + x) * 3;
      return std::max({shot->rgb[at], shot->rgb[at + 1], shot->rgb[at + 2]});
    };
    dark = brightest(label_x, label_y) < 60 && brightest(kWindowX + 10, kWindowY + 10) > 200;
    return dark;
  });
  EXPECT_TRUE(dark) << "the strip is not masked in the master's picture";

  // The customer starts with the control given to everyone: a click arrives.
  const int a_x = kWindowX + 20, b_x = kWindowX + 120, c_x = kWindowX + 220;
  const int y = kWindowY + 100;
  ASSERT_TRUE(WaitForHolder("-1")) << master_->Output();
  master_->WriteLine("click " + std::to_string(a_x) + " " + std::to_string(y));
  ASSERT_TRUE(WaitUntil([&] { return TakeClicks().size() == 1; })) << "the first click is missing";
  // F11 on the customer's display takes the control back: the next click is not injected...
  Xdotool({"key", "F11"});
  ASSERT_TRUE(WaitForHolder("0")) << master_->Output();
  master_->WriteLine("click " + std::to_string(b_x) + " " + std::to_string(y));
  // ...and F11 again gives it to the one other participant, whose click then arrives. The
  // customer takes the master's input in order: had the middle click been injected, it would
  // have come before the last one. (It reaches the customer long before the key press below, which
  // waits for a round of the participant list through the relay first.)
  ASSERT_TRUE(WaitForHolder("0")) << master_->Output();
  Xdotool({"key", "F11"});
  ASSERT_TRUE(WaitForHolder("1")) << master_->Output();
  master_->WriteLine("click " + std::to_string(c_x) + " " + std::to_string(y));
  ASSERT_TRUE(WaitUntil([&] { return TakeClicks().size() >= 2; })) << "the last click is missing";
  EXPECT_EQ(TakeClicks(), (std::vector<std::pair<int, int>>{{a_x, y}, {c_x, y}}))
      << "the click made while the control was taken back arrived";

  // The strip's exit ends the session (a customer is not asked).
  bar = Toolbar();
  ASSERT_TRUE(bar);
  Xdotool({"mousemove", std::to_string(bar->x + 610), "2"});
  ASSERT_TRUE(WaitUntil([&] { return (bar = Toolbar()) && bar->y == 0; }));
  Click(bar->x + 610, 17);
  EXPECT_TRUE(master_->WaitFor("left 2", kLimit)) << master_->Output() << customer_->Output();
  EXPECT_TRUE(WaitUntil([&] { return !Toolbar(); })) << "the strip stayed";
  // The session-ended window: the program's title, not the strip's size.
  const std::regex title(kToolbarTitle);
  EXPECT_TRUE(WaitUntil([&] {
    for (const TopWindow& w : TopWindows(display_)) {
      if (std::regex_search(w.title, title)) return true;
    }
    return false;
  })) << "no session-ended window: "
      << TopWindowTitles(display_);
  std::this_thread::sleep_for(500ms);  // painted
  SavePng(Grab(display_), "host_toolbar_exit.png");
}

// The customer's desktop ends while its screen is shown (the X server goes, as at a logout): the
// customer leaves the session in order, so the supporter sees it go at once, and the program ends
// with its failure status instead of crashing in the toolkit's exit.
TEST_F(HostToolbarE2eTest, WhenTheDesktopEndsTheCustomerLeavesInOrder) {
  StartSupport();
  AnswerWarning(true);
  ASSERT_TRUE(WaitUntil([&] { return Toolbar().has_value(); })) << TopWindowTitles(display_);
  ASSERT_TRUE(master_->WaitFor("update ", kLimit)) << master_->Output();
  const size_t from = master_->Output().size();
  EndXvfb(display_);
  display_ = nullptr;
  EXPECT_EQ(customer_->WaitForExit(kLimit), 1) << customer_->Output();
  EXPECT_TRUE(master_->WaitFor("left 2", 15s, from)) << master_->Output();
  EXPECT_FALSE(std::filesystem::exists(folder_ + "/state/velquor/VelquorException.log"))
      << customer_->Output();
}

TEST_F(HostToolbarE2eTest, TheShareWarningsNoEndsTheSession) {
  ASSERT_NO_FATAL_FAILURE(StartSupport());
  AnswerWarning(false);
  EXPECT_TRUE(master_->WaitFor("left 2", kLimit)) << master_->Output() << customer_->Output();
  EXPECT_EQ(master_->Output().find("\nscreen 2 "), std::string::npos)
      << "a screen was shared: " << master_->Output();
}

}  // namespace
}  // namespace vqr::e2e

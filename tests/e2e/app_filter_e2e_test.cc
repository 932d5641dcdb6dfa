// The application filter on a real screen: a private Xvfb (bare, and with openbox framing the
// windows) with xlogo, xclock and xev, a real vqr-relay, vqr-master and a copy of vqr_k branded to
// hide xlogo and xev. The master must see every pixel of the hidden windows (frames included) as
// the filter's grey, everything else as it is, a shared window lying over a hidden one whole, and
// a hidden window that moved grey where it is now; its clicks must reach a shared window and never
// a hidden one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "master/png_file.h"
#include "screen/app_filter/app_filter.h"
#include "screen/colour_reduction.h"
#include "session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// The test's own window: shared (its program is not on the list), lying over part of xlogo.
constexpr int kOwnX = 150;
constexpr int kOwnY = 120;
constexpr int kOwnWidth = 160;
constexpr int kOwnHeight = 100;

struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
  bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

class AppFilterE2eTest : public SessionFixture, public ::testing::WithParamInterface<bool> {
 protected:
  bool with_window_manager() const { return GetParam(); }

  void SetUp() override {
    SessionFixture::SetUp();
    xvfb_ = platform::XvfbServer::Start(kWidth, kHeight, 24);
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not available";
    client_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(client_, nullptr);
    root_ = DefaultRootWindow(client_);
    if (with_window_manager()) {
      Program({"/usr/bin/openbox"});
      const Atom check = XInternAtom(client_, "_NET_SUPPORTING_WM_CHECK", False);
      ASSERT_TRUE(WaitUntil([&] { return HasProperty(root_, check); }))
          << "openbox did not come up";
    }
    Program({"/usr/bin/xlogo", "-geometry", "160x160+40+40"});
    Program({"/usr/bin/xclock", "-geometry", "160x160+260+40"});
    xev_ = &Program({"/usr/bin/xev", "-geometry", "180x120+40+300"});
    ASSERT_TRUE(WaitUntil([&] {
      return Client("xlogo") && Client("xclock") && Client("xev") && Viewable(*Client("xlogo")) &&
             Viewable(*Client("xclock")) && Viewable(*Client("xev"));
    })) << "the test programs did not show their windows";

    XSetWindowAttributes a;
    a.background_pixel = 0x3070C0;
    a.override_redirect = True;
    a.event_mask = ButtonPressMask | KeyPressMask;
    own_ = XCreateWindow(client_, root_, kOwnX, kOwnY, kOwnWidth, kOwnHeight, 0, CopyFromParent,
                         InputOutput, CopyFromParent,
                         CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(client_, own_);
    XSync(client_, False);
  }

  void TearDown() override {
    if (client_ != nullptr) XCloseDisplay(client_);
    SessionFixture::TearDown();
    xvfb_.reset();
  }

  ChildProcess& Program(std::vector<std::string> argv) {
    ChildProcess::Options options;
    options.environment["DISPLAY"] = xvfb_->display();
    return Start(std::move(argv), options);
  }

  static bool WaitUntil(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(50ms);
    }
    return true;
  }

  bool HasProperty(Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(client_, w, property, 0, 1, False, AnyPropertyType, &type, &format, &items,
                       &after, &data);
    if (data != nullptr) XFree(data);
    return type != None;
  }

  bool Viewable(Window w) {
    XWindowAttributes a;
    return XGetWindowAttributes(client_, w, &a) && a.map_state == IsViewable;
  }

  // The window whose WM_CLASS instance is `name` (xev: whose title is xev's), searched a few levels
  // down from the root.
  std::optional<Window> Client(const std::string& name) {
    std::vector<Window> level{root_};
    for (int depth = 0; depth < 4; ++depth) {
      std::vector<Window> next;
      for (Window w : level) {
        Window r, parent;
        Window* children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(client_, w, &r, &parent, &children, &n)) continue;
        for (unsigned int i = 0; i < n; ++i) {
          XClassHint hint{};
          char* title = nullptr;
          // xev names its window only by its title.
          const bool titled = XFetchName(client_, children[i], &title) && title != nullptr &&
                              name == "xev" && std::string(title) == "Event Tester";
          if (title != nullptr) XFree(title);
          if (titled) {
            const Window found = children[i];
            XFree(children);
            return found;
          }
          if (XGetClassHint(client_, children[i], &hint)) {
            const bool match = hint.res_name != nullptr && name == hint.res_name;
            if (hint.res_name != nullptr) XFree(hint.res_name);
            if (hint.res_class != nullptr) XFree(hint.res_class);
            if (match) {
              const Window found = children[i];
              XFree(children);
              return found;
            }
          }
          next.push_back(children[i]);
        }
        if (children != nullptr) XFree(children);
      }
      level = std::move(next);
    }
    return std::nullopt;
  }

  // The top-level window (under openbox, the frame) of a program's window, on the screen.
  Box TopLevelBox(const std::string& name) {
    Window w = *Client(name);
    for (;;) {
      Window r, parent;
      Window* children = nullptr;
      unsigned int n = 0;
      XQueryTree(client_, w, &r, &parent, &children, &n);
      if (children != nullptr) XFree(children);
      if (parent == root_) break;
      w = parent;
    }
    XWindowAttributes a;
    XGetWindowAttributes(client_, w, &a);
    return {a.x, a.y, a.x + a.width + 2 * a.border_width, a.y + a.height + 2 * a.border_width};
  }

  void StartSupport() {
    const std::string binary = BrandedCustomer("appfilterlist=xlogo;xev;");
    ASSERT_FALSE(binary.empty());
    const std::string relay = StartRelay();
    const std::string sid = StartMaster(relay);
    ChildProcess::Options options;
    options.environment["DISPLAY"] = xvfb_->display();
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    Start({binary, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
          options);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
    master_->WriteLine("support");
    ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
    master_->WriteLine("wait-screen 30");
    ASSERT_TRUE(master_->WaitFor("wait-screen ready", 40s)) << master_->Output();
    master_->WriteLine("depth 16");
  }

  // What the master must see at depth 16: the screen, with the hidden windows' boxes (less the
  // test's own window, which lies above them) in the filter's grey.
  Bytes Expected() {
    const std::vector<Box> hidden = {TopLevelBox("xlogo"), TopLevelBox("xev")};
    const Box own{kOwnX, kOwnY, kOwnX + kOwnWidth, kOwnY + kOwnHeight};
    XImage* image = XGetImage(client_, root_, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    auto widen = [](int v) { return static_cast<uint8_t>(v * 8 + v / 4); };
    Bytes rgb;
    rgb.reserve(static_cast<size_t>(kWidth) * kHeight * 3);
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        uint32_t p = XGetPixel(image, x, y) & 0xFFFFFF;
        for (const Box& b : hidden) {
          if (b.Holds(x, y) && !own.Holds(x, y)) p = screen::kHiddenColour;
        }
        const uint16_t v = screen::To555(p);
        rgb.insert(rgb.end(), {widen(v >> 10), widen((v >> 5) & 31), widen(v & 31)});
      }
    }
    XDestroyImage(image);
    return rgb;
  }

  // Takes snapshots until one shows what Expected() says or 40 s have passed; "" when one did,
  // else where the last one differed.
  std::string SnapshotUntilExpected(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    std::string difference;
    do {
      const std::optional<view::RgbImage> shot = Snapshot(path);
      const Bytes expected = Expected();
      if (!shot) {
        difference = "no snapshot";
      } else if (shot->width != kWidth || shot->height != kHeight) {
        difference = "size " + std::to_string(shot->width) + "x" + std::to_string(shot->height);
      } else {
        difference.clear();
        for (size_t i = 0; i < expected.size(); ++i) {
          if (shot->rgb[i] != expected[i]) {
            const size_t pixel = i / 3;
            difference = "first difference at x " + std::to_string(pixel % kWidth) + ", y " +
                         std::to_string(pixel / kWidth) + ": " + std::to_string(shot->rgb[i]) +
                         " for " + std::to_string(expected[i]);
            break;
          }
        }
        if (difference.empty()) return "";
      }
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return difference;
  }

  // Whether an event of `type` reached the test's window within 20 s.
  bool OwnWindowGot(int type) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < end) {
      while (XPending(client_) > 0) {
        XEvent e;
        XNextEvent(client_, &e);
        if (e.type == type && e.xany.window == own_) return true;
      }
      pollfd p{ConnectionNumber(client_), POLLIN, 0};
      poll(&p, 1, 200);
    }
    return false;
  }

  std::string Artifact(const std::string& name) {
    std::filesystem::create_directories(VQR_E2E_ARTIFACTS);
    return std::string(VQR_E2E_ARTIFACTS) + "/" + name;
  }

  std::unique_ptr<platform::XvfbServer> xvfb_;
  Display* client_ = nullptr;
  Window root_ = 0;
  Window own_ = 0;
  ChildProcess* xev_ = nullptr;
};

TEST_P(AppFilterE2eTest, HiddenApplicationsAreGreyAndRefuseClicks) {
  ASSERT_NO_FATAL_FAILURE(StartSupport());
  const std::string wm = with_window_manager() ? "openbox" : "bare";
  EXPECT_EQ(SnapshotUntilExpected(Artifact("app_filter_" + wm + ".png")), "") << master_->Output();

  // A click on the hidden xev, then one on the shared window: the second arrives, so the first
  // was handled before it and must have left xev without a press.
  const Box xev = TopLevelBox("xev");
  master_->WriteLine("click " + std::to_string((xev.left + xev.right) / 2) + " " +
                     std::to_string((xev.top + xev.bottom) / 2));
  master_->WriteLine("click " + std::to_string(kOwnX + kOwnWidth / 2) + " " +
                     std::to_string(kOwnY + kOwnHeight / 2));
  EXPECT_TRUE(OwnWindowGot(ButtonPress)) << master_->Output();
  EXPECT_EQ(xev_->Output().find("ButtonPress"), std::string::npos) << xev_->Output();

  // Keys: dropped while xev has the focus (a click on the shared window behind them shows that
  // they were handled), typed once the shared window has it.
  XSetInputFocus(client_, *Client("xev"), RevertToParent, CurrentTime);
  XSync(client_, False);
  master_->WriteLine("type a");
  master_->WriteLine("click " + std::to_string(kOwnX + 10) + " " + std::to_string(kOwnY + 10));
  EXPECT_TRUE(OwnWindowGot(ButtonPress)) << master_->Output();
  XSetInputFocus(client_, own_, RevertToParent, CurrentTime);
  XSync(client_, False);
  master_->WriteLine("type b");
  EXPECT_TRUE(OwnWindowGot(KeyPress)) << master_->Output();
  EXPECT_EQ(xev_->Output().find("KeyPress"), std::string::npos) << xev_->Output();

  // xlogo moves between two strips: grey where it is now, and what it uncovered as it is.
  XMoveWindow(client_, *Client("xlogo"), 440, 280);
  XSync(client_, False);
  ASSERT_TRUE(WaitUntil([&] { return TopLevelBox("xlogo").left >= 400; }));
  EXPECT_EQ(SnapshotUntilExpected(Artifact("app_filter_" + wm + "_moved.png")), "")
      << master_->Output();
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, AppFilterE2eTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Openbox" : "NoWindowManager";
                         });

}  // namespace
}  // namespace vqr::e2e

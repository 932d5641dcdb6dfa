// Remote control of the customer's real screen: a private Xvfb with a small test X client (a
// window with a button that logs what reaches it), a real vqr-relay, vqr-master and vqr_k in
// console mode sharing that display. The master clicks and types; the client must log the click at
// the right place and read the text in the display's keyboard layout, and must see nothing when
// the customer does not give the control away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

// The test client's window on the screen, and its button inside it (window coordinates).
constexpr int kWindowX = 200;
constexpr int kWindowY = 150;
constexpr int kButtonLeft = 40;
constexpr int kButtonTop = 40;
constexpr int kButtonRight = 160;
constexpr int kButtonBottom = 90;

struct ClientLog {
  std::vector<std::string> clicks;  // "press|release BUTTON X,Y" in window coordinates
  std::u32string text;              // the characters of the key presses (modifiers left out)
};

class InputE2eTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    xvfb_ = platform::XvfbServer::Start(1024, 768, 24);
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not available";
    client_ = XOpenDisplay(xvfb_->display().c_str());
    ASSERT_NE(client_, nullptr);
    // Keymap changes (a spare key code for a missing character) must reach us in order with the
    // key events, as toolkits arrange it.
    int opcode = 0, error_base = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
    XkbQueryExtension(client_, &opcode, &xkb_event_, &error_base, &major, &minor);
    XkbSelectEvents(client_, XkbUseCoreKbd, XkbMapNotifyMask, XkbMapNotifyMask);

    XSetWindowAttributes a;
    a.background_pixel = 0xF0E68C;
    a.override_redirect = True;
    a.event_mask = KeyPressMask | ButtonPressMask | ButtonReleaseMask;
    window_ = XCreateWindow(client_, DefaultRootWindow(client_), kWindowX, kWindowY, 320, 200, 0,
                            CopyFromParent, InputOutput, CopyFromParent,
                            CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapWindow(client_, window_);
    XSync(client_, False);
    GC gc = XCreateGC(client_, window_, 0, nullptr);
    XSetForeground(client_, gc, 0x4060A0);
    XFillRectangle(client_, window_, gc, kButtonLeft, kButtonTop, kButtonRight - kButtonLeft,
                   kButtonBottom - kButtonTop);
    XFreeGC(client_, gc);
    XSetInputFocus(client_, window_, RevertToParent, CurrentTime);
    XSync(client_, False);
  }
  void TearDown() override {
    if (client_ != nullptr) XCloseDisplay(client_);
    SessionFixture::TearDown();  // the programs first, then the display they use
    xvfb_.reset();
  }

  bool SetLayout(const std::string& layout) {
    const std::string command =
        "setxkbmap -display " + xvfb_->display() + " " + layout + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  // Relay, a master typing with `keyboard` and the customer `binary` showing the test display,
  // its screen arrived at the master.
  void StartSupport(const std::string& keyboard, const std::string& binary = VQR_K_BINARY) {
    const std::string relay = StartRelay();
    ChildProcess::Options master_options;
    master_options.environment["VQR_LEFT_WAIT_MS"] = "500";
    master_ = &Start({VQR_MASTER_BINARY, "--relay", relay, "--password", "pw1", "--name", "Sup",
                      "--keyboard", keyboard},
                     master_options);
    ASSERT_TRUE(master_->WaitFor("session ")) << master_->Output();
    std::smatch id;
    const std::string out = master_->Output();
    ASSERT_TRUE(std::regex_search(out, id, std::regex("session (\\d+)\n"))) << out;

    ChildProcess::Options options;
    options.environment["DISPLAY"] = xvfb_->display();
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    customer_ = &Start({binary, "/console", "/sid:" + id[1].str(), "/pwd:pw1", "/username:Anna",
                        "/server:" + relay},
                       options);
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
    master_->WriteLine("support");
    ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
    master_->WriteLine("wait-screen 30");
    ASSERT_TRUE(master_->WaitFor("wait-screen ready", 40s)) << master_->Output();
  }

  // What reached the client's window until `done` says so or `timeout` passed.
  ClientLog Collect(std::chrono::milliseconds timeout,
                    const std::function<bool(const ClientLog&)>& done) {
    ClientLog log;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (XPending(client_) > 0) {
        XEvent e;
        XNextEvent(client_, &e);
        if (e.type == xkb_event_) {
          XkbRefreshKeyboardMapping(reinterpret_cast<XkbMapNotifyEvent*>(&e));
        } else if (e.type == MappingNotify) {
          XRefreshKeyboardMapping(&e.xmapping);
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
          log.clicks.push_back(std::string(e.type == ButtonPress ? "press " : "release ") +
                               std::to_string(e.xbutton.button) + " " +
                               std::to_string(e.xbutton.x) + "," + std::to_string(e.xbutton.y));
        } else if (e.type == KeyPress) {
          KeySym keysym = 0;
          char bytes[16];
          XLookupString(&e.xkey, bytes, sizeof bytes, &keysym, nullptr);
          if (IsModifierKey(keysym)) continue;
          // Latin-1 symbols are their own character; others are 0x01000000 + the character;
          // the euro sign has a symbol of its own.
          char32_t c = keysym == 0x20ac                      ? U'\u20ac'
                       : (keysym & 0xff000000) == 0x01000000 ? keysym & 0xffffff
                                                             : static_cast<char32_t>(keysym);
          log.text.push_back(c);
        }
      }
      if (done(log)) return log;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms) return log;
      pollfd p{ConnectionNumber(client_), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 200)));
    }
  }

  std::unique_ptr<platform::XvfbServer> xvfb_;
  Display* client_ = nullptr;
  Window window_ = 0;
  int xkb_event_ = 0;
  ChildProcess* customer_ = nullptr;
};

std::string Utf8(const std::u32string& text) {
  std::string out;
  for (char32_t c : text) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

TEST_F(InputE2eTest, TheMastersClickLandsOnTheClientsButton) {
  ASSERT_NO_FATAL_FAILURE(StartSupport("us"));
  // The middle of the button, in the screen's pixels as the master sees them.
  const int x = kWindowX + (kButtonLeft + kButtonRight) / 2;
  const int y = kWindowY + (kButtonTop + kButtonBottom) / 2;
  master_->WriteLine("click " + std::to_string(x) + " " + std::to_string(y));
  const ClientLog log = Collect(20s, [](const ClientLog& l) { return l.clicks.size() >= 2; });
  const std::string at = std::to_string(x - kWindowX) + "," + std::to_string(y - kWindowY);
  EXPECT_EQ(log.clicks, (std::vector<std::string>{"press 1 " + at, "release 1 " + at}))
      << customer_->Output();

  master_->WriteLine("click " + std::to_string(x) + " " + std::to_string(y) + " right");
  const ClientLog right = Collect(20s, [](const ClientLog& l) { return l.clicks.size() >= 2; });
  EXPECT_EQ(right.clicks, (std::vector<std::string>{"press 3 " + at, "release 3 " + at}));
}

struct TypingCase {
  const char* layout;
  const char* text;
};

class InputE2eTypingTest : public InputE2eTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(InputE2eTypingTest, TypedTextArrivesInTheDisplaysLayout) {
  if (!SetLayout(GetParam().layout)) GTEST_SKIP() << "setxkbmap is not available";
  ASSERT_NO_FATAL_FAILURE(StartSupport(GetParam().layout));
  const std::string want = GetParam().text;
  master_->WriteLine("type " + want);
  const ClientLog log =
      Collect(30s, [&want](const ClientLog& l) { return Utf8(l.text).size() >= want.size(); });
  EXPECT_EQ(Utf8(log.text), want) << customer_->Output();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, InputE2eTypingTest,
    ::testing::Values(TypingCase{"us", "Hello, World! 42 @#$%^&*()_+{}[]|\\:\"<>?~`"},
                      TypingCase{"de",
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e aus K\xc3\xb6ln: \xc3\xa4\xc3\x84 @ "
                                 "\xe2\x82\xac {[]} | ~ z y \"\xc2\xa7/=?"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) {
      return std::string(info.param.layout);
    });

TEST_F(InputE2eTest, NothingIsInjectedWhenTheCustomerKeepsTheControl) {
  const std::string customer = BrandedCustomer("c_startcontrol=0");
  ASSERT_FALSE(customer.empty()) << "vqr-brand could not make the branded copy";
  ASSERT_NO_FATAL_FAILURE(StartSupport("us", customer));
  const int x = kWindowX + (kButtonLeft + kButtonRight) / 2;
  const int y = kWindowY + (kButtonTop + kButtonBottom) / 2;
  master_->WriteLine("click " + std::to_string(x) + " " + std::to_string(y));
  master_->WriteLine("type abc");
  const ClientLog log = Collect(5s, [](const ClientLog&) { return false; });
  EXPECT_TRUE(log.clicks.empty());
  EXPECT_TRUE(log.text.empty()) << Utf8(log.text);
  Window root = 0, child = 0;
  int root_x = 0, root_y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(client_, DefaultRootWindow(client_), &root, &child, &root_x, &root_y, &wx, &wy,
                &mask);
  EXPECT_FALSE(root_x == x && root_y == y) << "the pointer was moved";
}

}  // namespace
}  // namespace vqr::e2e

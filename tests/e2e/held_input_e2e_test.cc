// Nothing stays held on the customer's display, and the customer side's diagnostics: a private
// Xvfb with a test X client that logs every key and button event reaching it, a real vqr-relay,
// vqr-master and vqr_k sharing that display.
//
// - The viewer's Ctrl+Alt+Del (a bare F12 key-down, what `key 123 down` sends) presses and
//   releases Ctrl+Alt+Delete; no key is down afterwards.
// - Lock screen runs the desktop's lock command (a stand-in `xdg-screensaver` on PATH) and is
//   acknowledged; when every lock command fails it is not, and no key is held either way.
// - A drag in the master's viewer window that ends outside the picture ends with a release.
// - Shift held on the display while vqr_k connects writes the transfer log at once.
// - A crash report of a showing customer names the procedures and the last step.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "xvfb_session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes an executable shell script `name` into `folder` that appends its arguments to `log` and
// exits with `status`.
void WriteStub(const std::string& folder, const std::string& name, const std::string& log,
               int status) {
  const std::string path = folder + "/" + name;
  std::ofstream(path) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << log << "'\nexit " << status
                      << "\n";
  chmod(path.c_str(), 0755);
}

class HeldInputE2eTest : public XvfbSessionFixture {
 protected:
  // The test client: a focused window covering the screen that logs keys and buttons.
  Window OpenClient(Display* d, int width, int height) {
    XSetWindowAttributes a;
    a.background_pixel = 0xF0E68C;
    a.override_redirect = True;
    a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask;
    const Window w =
        XCreateWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapRaised(d, w);
    XSync(d, False);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    return w;
  }

  // What reached the client: "press NAME" / "release NAME" for keys, "press BUTTON X,Y" /
  // "release BUTTON X,Y" for buttons; until `done` says so or `timeout` passed.
  std::vector<std::string> Collect(
      Display* d, std::chrono::milliseconds timeout,
      const std::function<bool(const std::vector<std::string>&)>& done) {
    std::vector<std::string> log;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress || e.type == KeyRelease) {
          const KeySym sym = XkbKeycodeToKeysym(d, e.xkey.keycode, 0, 0);
          const char* name = XKeysymToString(sym);
          log.push_back(std::string(e.type == KeyPress ? "press " : "release ") +
                        (name ? name : "?"));
        } else if (e.type == ButtonPress || e.type == ButtonRelease) {
          log.push_back(std::string(e.type == ButtonPress ? "press " : "release ") +
                        std::to_string(e.xbutton.button) + " " + std::to_string(e.xbutton.x) + "," +
                        std::to_string(e.xbutton.y));
        }
      }
      if (done(log)) return log;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          end - std::chrono::steady_clock::now());
      if (left <= 0ms) return log;
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 200)));
    }
  }

  // The names of the keys the server holds down now.
  static std::vector<std::string> KeysDown(Display* d) {
    char keys[32];
    XQueryKeymap(d, keys);
    std::vector<std::string> down;
    for (int kc = 8; kc < 256; ++kc) {
      if (keys[kc / 8] & (1 << (kc % 8))) {
        const char* name = XKeysymToString(XkbKeycodeToKeysym(d, kc, 0, 0));
        down.push_back(name ? name : std::to_string(kc));
      }
    }
    return down;
  }

  // The relay and a console master; the customer (console, on `display`, with `environment`)
  // joined and showing, its screen described to the master and, with `picture`, arrived.
  ChildProcess& StartSupport(const std::string& display,
                             std::map<std::string, std::string> environment = {},
                             bool picture = true) {
    const std::string relay = StartRelay();
    const std::string sid = StartMaster(relay);
    ChildProcess::Options options;
    options.environment = std::move(environment);
    options.environment["DISPLAY"] = display;
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    ChildProcess& customer = Start(
        {VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
        options);
    EXPECT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
    master_->WriteLine("support");
    EXPECT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
    EXPECT_TRUE(master_->WaitFor("screen 2 ", 30s)) << master_->Output();
    if (picture) {
      master_->WriteLine("wait-screen 30");
      EXPECT_TRUE(master_->WaitFor("wait-screen ready", 40s)) << master_->Output();
    }
    return customer;
  }
};

TEST_F(HeldInputE2eTest, CtrlAltDelPressesAndReleasesItsKeysAndLeavesNothingHeld) {
  std::string name;
  Display* d = OpenXvfb(800, 600, &name);
  if (d == nullptr) GTEST_SKIP() << "Xvfb is not available";
  OpenClient(d, 800, 600);
  ChildProcess& customer = StartSupport(name);
  // The viewer's Ctrl+Alt+Del button sends exactly this record: a key-down of F12, no scan code.
  master_->WriteLine("key 123 down");
  const std::vector<std::string> log =
      Collect(d, 20s, [](const std::vector<std::string>& l) { return l.size() >= 6; });
  EXPECT_EQ(log, (std::vector<std::string>{"press Control_L", "press Alt_L", "press Delete",
                                           "release Delete", "release Alt_L", "release Control_L"}))
      << customer.Output();
  EXPECT_EQ(KeysDown(d), std::vector<std::string>{});
}

TEST_F(HeldInputE2eTest, KeysStillHeldAreReleasedWhenTheShowingSideEnds) {
  std::string name;
  Display* d = OpenXvfb(800, 600, &name);
  if (d == nullptr) GTEST_SKIP() << "Xvfb is not available";
  OpenClient(d, 800, 600);
  // The server's key repeat would add press/release pairs while the keys are held.
  XAutoRepeatOff(d);
  XSync(d, False);
  ChildProcess& customer = StartSupport(name);
  // Shift and A pressed, never released by the supporter; then the showing side ends.
  master_->WriteLine("key 16 down");
  master_->WriteLine("key 65 down");
  const std::vector<std::string> pressed =
      Collect(d, 20s, [](const std::vector<std::string>& l) { return l.size() >= 2; });
  ASSERT_EQ(pressed, (std::vector<std::string>{"press Shift_L", "press a"})) << customer.Output();
  // A swap ends the showing side while the program goes on (viewing now).
  master_->WriteLine("swap 2");
  const std::vector<std::string> released =
      Collect(d, 20s, [](const std::vector<std::string>& l) { return l.size() >= 2; });
  EXPECT_EQ(released, (std::vector<std::string>{"release Shift_L", "release a"}))
      << master_->Output() << customer.Output();
  EXPECT_EQ(KeysDown(d), std::vector<std::string>{});
  EXPECT_TRUE(customer.running());
}

TEST_F(HeldInputE2eTest, LockScreenRunsTheDesktopsLockAndSaysWhenItCouldNot) {
  std::string name;
  Display* d = OpenXvfb(800, 600, &name);
  if (d == nullptr) GTEST_SKIP() << "Xvfb is not available";
  OpenClient(d, 800, 600);
  // Stand-ins for the desktop's lock commands: loginctl finds no session, the screen saver locks.
  const std::string bin = folder_ + "/bin";
  const std::string ran = folder_ + "/ran.txt";
  std::filesystem::create_directories(bin);
  WriteStub(bin, "loginctl", ran, 1);
  WriteStub(bin, "dbus-send", ran, 1);
  WriteStub(bin, "xdg-screensaver", ran, 0);
  const char* path = std::getenv("PATH");
  ChildProcess& customer =
      StartSupport(name, {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + folder_ + "/no-bus"}});

  master_->WriteLine("lock");
  ASSERT_TRUE(master_->WaitFor("ack 15 2", 20s)) << master_->Output() << customer.Output();
  EXPECT_EQ(ReadFile(ran),
            "loginctl --no-ask-password lock-session\n"
            "dbus-send --session --print-reply --reply-timeout=1500 "
            "--dest=org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
            "org.freedesktop.ScreenSaver.Lock\n"
            "xdg-screensaver lock\n");

  // No lock command works: the lock is not acknowledged, so the viewer learns it.
  WriteStub(bin, "xdg-screensaver", ran, 1);
  const size_t from = master_->Output().size();
  master_->WriteLine("lock");
  EXPECT_TRUE(master_->WaitFor("noack 15 2", 30s, from)) << master_->Output();
  master_->WriteLine("unlock");
  EXPECT_TRUE(master_->WaitFor("ack 16 2", 20s, from)) << master_->Output();

  // Nothing was typed on the display, nothing is held.
  const std::vector<std::string> log =
      Collect(d, 0ms, [](const std::vector<std::string>&) { return false; });
  EXPECT_EQ(log, std::vector<std::string>{});
  EXPECT_EQ(KeysDown(d), std::vector<std::string>{});
}

TEST_F(HeldInputE2eTest, ADragEndingOutsideTheMastersPictureEndsWithARelease) {
  std::string master_name, customer_name;
  Display* master_display = OpenXvfb(1024, 768, &master_name);
  if (master_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_display = OpenXvfb(640, 480, &customer_name);
  ASSERT_NE(customer_display, nullptr);
  OpenClient(customer_display, 640, 480);

  const std::string relay = StartRelay();
  ChildProcess::Options master_options;
  master_options.environment["VQR_LEFT_WAIT_MS"] = "500";
  master_options.environment["DISPLAY"] = master_name;
  master_ =
      &Start({VQR_MASTER_BINARY, "--relay", relay, "--password", "pw1", "--name", "Sup", "--gui"},
             master_options);
  ASSERT_TRUE(master_->WaitFor("session ")) << master_->Output();
  std::smatch id;
  const std::string out = master_->Output();
  ASSERT_TRUE(std::regex_search(out, id, std::regex("session (\\d+)\n"))) << out;
  ChildProcess::Options options;
  options.environment["DISPLAY"] = customer_name;
  options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  options.environment["VQR_JOIN_RETRY_MS"] = "100";
  ChildProcess& customer = Start({VQR_K_BINARY, "/console", "/sid:" + id[1].str(), "/pwd:pw1",
                                  "/username:Anna", "/server:" + relay},
                                 options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("ack 7 2")) << master_->Output();
  master_->WriteLine("wait-screen 30");
  ASSERT_TRUE(master_->WaitFor("wait-screen ready", 40s)) << master_->Output();

  // Press in the middle of the picture (the window shows the 640 x 480 screen one to one near the
  // top-left corner), drag past the window's right and bottom edges and let go there.
  XTestFakeMotionEvent(master_display, -1, 300, 250, CurrentTime);
  XSync(master_display, False);
  XTestFakeButtonEvent(master_display, 1, True, CurrentTime);
  XSync(master_display, False);
  const std::vector<std::string> pressed =
      Collect(customer_display, 20s, [](const std::vector<std::string>& l) { return !l.empty(); });
  ASSERT_EQ(pressed.size(), 1u) << master_->Output() << customer.Output();
  EXPECT_EQ(pressed[0].rfind("press 1 ", 0), 0u) << pressed[0];
  for (int x = 350; x <= 1000; x += 50) {
    XTestFakeMotionEvent(master_display, -1, x, std::min(740, 250 + x / 2), CurrentTime);
    XSync(master_display, False);
  }
  XTestFakeButtonEvent(master_display, 1, False, CurrentTime);
  XSync(master_display, False);
  const std::vector<std::string> released =
      Collect(customer_display, 20s, [](const std::vector<std::string>& l) { return !l.empty(); });
  ASSERT_EQ(released.size(), 1u) << customer.Output();
  // At the nearest pixel of the picture: its bottom-right corner.
  EXPECT_EQ(released[0], "release 1 639,479");
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(customer_display, DefaultRootWindow(customer_display), &root, &child, &rx, &ry, &wx,
                &wy, &mask);
  EXPECT_EQ(mask & Button1Mask, 0u) << "the customer's left button is still held";
}

TEST_F(HeldInputE2eTest, ShiftHeldWhileConnectingWritesTheTransferLogAtOnce) {
  std::string name;
  Display* d = OpenXvfb(320, 240, &name);
  if (d == nullptr) GTEST_SKIP() << "Xvfb is not available";
  const std::string log = folder_ + "/state/velquor/transfer.log";

  // Without Shift the log stays in memory while the join works.
  {
    ChildProcess& customer = StartSupport(name, {}, /*picture=*/false);
    EXPECT_FALSE(std::filesystem::exists(log)) << customer.Output();
    master_->WriteLine("quit");
    EXPECT_TRUE(customer.WaitForExit(20s).has_value());
  }

  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
  XSync(d, False);
  ChildProcess& customer = StartSupport(name, {}, /*picture=*/false);
  XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
  XSync(d, False);
  const std::string text = ReadFile(log);
  EXPECT_EQ(text.rfind("transfer log started for version ", 0), 0u) << text << customer.Output();
  EXPECT_NE(text.find("PROCESS INFO"), std::string::npos);
}

TEST_F(HeldInputE2eTest, TheCrashReportOfAShowingCustomerNamesWhereItWas) {
  std::string name;
  Display* d = OpenXvfb(320, 240, &name);
  if (d == nullptr) GTEST_SKIP() << "Xvfb is not available";
  ChildProcess& customer = StartSupport(name, {}, /*picture=*/false);
  // The program's own thread runs the session; a fault signal sent to the process lands there.
  ASSERT_EQ(kill(customer.pid(), SIGSEGV), 0);
  EXPECT_TRUE(customer.WaitForExit(20s).has_value());
  const std::string report = ReadFile(folder_ + "/state/velquor/VelquorException.log");
  EXPECT_NE(report.find("->Program::ShowingSide->Program::SessionLoop->Program::RunSession->"
                        "Program::Run"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Last debug message: showing side running"), std::string::npos) << report;
}

}  // namespace
}  // namespace vqr::e2e

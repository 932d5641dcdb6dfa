// The unattended service from end to end: a real vqr-relay, vqr-service installed and started
// under the fallback service manager, the customer's screen on a private Xvfb and vqr-master
// connecting with the computer's ID and access password. The service starts vqr_k /serviceclient
// on that display; the master sees the screen, clicks on it and ends the session, whose recording
// lands in the folder of "/record:". The control window (vqr_k /scm) on the same display is shot
// during the session and after it, and its stop and start buttons stop and start the service.
// Wrong access passwords are refused, then held back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "xvfb_session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kComputer[] = "424242";
constexpr char kAccess[] = "open sesame";

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Waits until `read()` gives `wanted`, at most `timeout`; the last value read.
template <typename Read>
std::string WaitForValue(Read read, const std::string& wanted, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::string value = read();
  while (value != wanted && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(50ms);
    value = read();
  }
  return value;
}

class ServiceE2eTest : public XvfbSessionFixture {
 protected:
  void TearDown() override {
    // The fallback manager's daemon is no child of this test: stopped by the process ID in its
    // PID file.
    if (!config_.empty()) {
      Service({"-stop"});
      const std::string pid = ReadText(state_ + "/vqr-service.pid");
      if (!pid.empty()) ::kill(std::stoi(pid), SIGKILL);
    }
    XvfbSessionFixture::TearDown();
  }

  // Runs vqr-service with `args` to its end; its exit status and output.
  int Service(std::vector<std::string> args, std::string* output = nullptr,
              const std::string& input = "") {
    std::vector<std::string> argv = {VQR_SERVICE_BINARY, "--config", config_};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess::Options options;
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    ChildProcess& p = Start(argv, options);
    if (!input.empty()) p.WriteLine(input);
    p.CloseInput();
    const std::optional<int> status = p.WaitForExit(20s);
    if (output) *output = p.Output();
    return status.value_or(-1);
  }

  std::string LastError() { return ReadText(state_ + "/LastError"); }
  std::string ServiceName() { return ReadText(state_ + "/ServiceName"); }

  // A picture of the whole display in the artifacts folder.
  void Shot(const std::string& display, const std::string& name) {
    fs::create_directories(VQR_E2E_ARTIFACTS);
    const std::string xwd = folder_ + "/shot.xwd";
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    ChildProcess grab({"/bin/sh", "-c", "xwd -root -silent > " + xwd}, options);
    EXPECT_EQ(grab.WaitForExit(10s), 0);
    fs::copy_file(xwd, std::string(VQR_E2E_ARTIFACTS) + "/" + name,
                  fs::copy_options::overwrite_existing);
  }
  // Clicks at `x`, `y` of the control window's client area.
  void ClickScm(const std::string& display, Window scm, Display* d, int x, int y) {
    XWindowAttributes a{};
    Window child = 0;
    int wx = 0, wy = 0;
    XGetWindowAttributes(d, scm, &a);
    XTranslateCoordinates(d, scm, DefaultRootWindow(d), 0, 0, &wx, &wy, &child);
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    // The client area starts inside the frame's border, title and the layout's margin.
    ChildProcess tool({"/usr/bin/xdotool", "mousemove", std::to_string(wx + kClientX + x),
                       std::to_string(wy + kClientY + y), "click", "1"},
                      options);
    EXPECT_EQ(tool.WaitForExit(10s), 0);
  }
  static constexpr int kClientX = 17;
  static constexpr int kClientY = 35;

  ChildProcess& Supporter(const std::string& relay, const std::string& password) {
    ChildProcess::Options options;
    options.environment["VQR_LEFT_WAIT_MS"] = "500";
    return Start({VQR_MASTER_BINARY, "--relay", relay, "--name", "Sup", "--connect", kComputer,
                  "--password", password},
                 options);
  }

  std::string config_, state_;
};

TEST_F(ServiceE2eTest, SupporterReachesSeesClicksAndRecordsTheUnattendedComputer) {
  std::string display_name;
  Display* display = OpenXvfb(640, 480, &display_name);
  if (display == nullptr) GTEST_SKIP() << "no Xvfb";
  // A window over the whole screen that hears the clicks.
  XSetWindowAttributes attributes{};
  attributes.event_mask = ButtonPressMask;
  attributes.background_pixel = 0x336699;
  const Window window =
      XCreateWindow(display, DefaultRootWindow(display), 0, 0, 640, 480, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
  XMapWindow(display, window);
  XSync(display, False);

  const std::string relay = StartRelay();
  state_ = folder_ + "/run";
  config_ = folder_ + "/service.conf";
  const std::string records = folder_ + "/records";
  fs::create_directories(records);
  std::ofstream(config_) << "Relay=" << relay << "\nClient=" << VQR_K_BINARY
                         << "\nDisplay=" << display_name << "\nStateDir=" << state_
                         << "\nManager=fallback\nParameters=/record:" << records << "\n";

  std::string out;
  ASSERT_EQ(Service({"-access", kComputer}, &out, kAccess), 0) << out;
  const std::string stored = ReadText(config_);
  EXPECT_EQ(stored.find(kAccess), std::string::npos) << "the access password was stored";
  EXPECT_EQ(fs::status(config_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Service({"-status"}, &out), 4) << out;
  ASSERT_EQ(Service({"-install"}, &out), 0) << out;
  EXPECT_EQ(Service({"-status"}, &out), 3) << out;
  ASSERT_EQ(Service({"-start"}, &out), 0) << out;
  EXPECT_EQ(Service({"-status"}, &out), 0) << out;
  ASSERT_EQ(WaitForValue([this] { return ServiceName(); }, "SightmereService", 20s),
            "SightmereService")
      << ReadText(state_ + "/vqr-service.log");
  EXPECT_EQ(LastError(), "");

  // The control window, with no tray on this display, shows itself.
  ChildProcess::Options scm_options;
  scm_options.environment["DISPLAY"] = display_name;
  scm_options.environment["VQR_SERVICE_CONFIG"] = config_;
  ChildProcess& scm = Start({VQR_K_BINARY, "/scm"}, scm_options);
  Window scm_window = 0;
  for (const auto end = std::chrono::steady_clock::now() + 20s;
       scm_window == 0 && std::chrono::steady_clock::now() < end;) {
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count);
    for (unsigned int i = 0; i < count; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(display, children[i], &name) && name &&
          std::string(name) == "Service Control Manager" &&
          XGetWindowAttributes(display, children[i], &a) && a.map_state == IsViewable) {
        scm_window = children[i];
      }
      if (name) XFree(name);
    }
    if (children) XFree(children);
    if (scm_window == 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(scm_window, 0u) << scm.Output();

  ChildProcess& master = Supporter(relay, kAccess);
  ASSERT_TRUE(master.WaitFor("joined 2 ", 20s))
      << master.Output() << ReadText(state_ + "/vqr-service.log");
  EXPECT_EQ(LastError(), "CONNECTED");
  // The session password reaches the customer program through its environment, not its command
  // line, which every user can read.
  {
    const std::string log = ReadText(state_ + "/vqr-service.log");
    const size_t at = log.rfind(", process ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string cmdline =
        ReadText("/proc/" + std::to_string(std::stoi(log.substr(at + 10))) + "/cmdline");
    EXPECT_NE(cmdline.find("/serviceclient"), std::string::npos) << cmdline;
    EXPECT_EQ(cmdline.find("/pwd:"), std::string::npos) << cmdline;
  }
  master.WriteLine("support");
  master.WriteLine("wait-screen 20");
  ASSERT_TRUE(master.WaitFor("wait-screen ready", 25s)) << master.Output();
  EXPECT_TRUE(master.WaitFor("screen 2 640x480")) << master.Output();

  // Two queries later the window shows the session.
  std::this_thread::sleep_for(2500ms);
  Shot(display_name, "service_control_connected.xwd");

  master.WriteLine("click 600 450");
  bool pressed = false;
  int x = -1, y = -1;
  for (const auto end = std::chrono::steady_clock::now() + 20s;
       !pressed && std::chrono::steady_clock::now() < end;) {
    while (XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      if (e.type == ButtonPress) {
        pressed = true;
        x = e.xbutton.x;
        y = e.xbutton.y;
      }
    }
    if (!pressed) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(pressed) << master.Output();
  EXPECT_EQ(x, 600);
  EXPECT_EQ(y, 450);

  master.WriteLine("quit");
  ASSERT_TRUE(master.WaitFor("ended ", 20s)) << master.Output();
  EXPECT_EQ(WaitForValue([this] { return LastError(); }, "", 20s), "")
      << ReadText(state_ + "/vqr-service.log");
  std::this_thread::sleep_for(2500ms);
  Shot(display_name, "service_control_running.xwd");
  auto status = [this] {
    std::string text;
    Service({"-status"}, &text);
    return text.substr(0, text.find('\n'));
  };
  // Stop (its centre at 172, 61 of the client area), then start (106, 61).
  ClickScm(display_name, scm_window, display, 172, 61);
  EXPECT_EQ(WaitForValue(status, "stopped", 20s), "stopped");
  std::this_thread::sleep_for(2500ms);
  Shot(display_name, "service_control_stopped.xwd");
  ClickScm(display_name, scm_window, display, 106, 61);
  EXPECT_EQ(WaitForValue(status, "running", 20s), "running");
  ASSERT_EQ(WaitForValue([this] { return ServiceName(); }, "SightmereService", 20s),
            "SightmereService");
  std::vector<fs::path> recorded;
  for (const auto& entry : fs::directory_iterator(records)) recorded.push_back(entry.path());
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_TRUE(recorded[0].filename().string().starts_with("Session "));
  EXPECT_GT(fs::file_size(recorded[0]), 0u);

  // Wrong access passwords: refused, then held back even with the right one.
  std::string last;
  for (int i = 0; i < 6; ++i) {
    ChildProcess& guesser = Supporter(relay, "wrong " + std::to_string(i));
    guesser.CloseInput();
    guesser.WaitForExit(20s);
    last = guesser.Output();
  }
  EXPECT_NE(last.find("error too%20many%20failed%20attempts"), std::string::npos) << last;
  ChildProcess& blocked = Supporter(relay, kAccess);
  blocked.CloseInput();
  EXPECT_EQ(blocked.WaitForExit(20s), 1);
  EXPECT_NE(blocked.Output().find("error too%20many%20failed%20attempts"), std::string::npos)
      << blocked.Output();

  ASSERT_EQ(Service({"-stop"}, &out), 0) << out;
  EXPECT_EQ(Service({"-status"}, &out), 3) << out;
  EXPECT_EQ(ServiceName(), "");
}

}  // namespace
}  // namespace vqr::e2e

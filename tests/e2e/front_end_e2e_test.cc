// The customer program's windows as a person uses them, on private Xvfb displays with a real
// vqr-relay and vqr-master, driven by xdotool: leaving a presentation by each of the viewer's three
// ways, ending either program by a signal, and a mistyped session ID in the session ID dialog.
// Every wait is bounded and says what did not happen; the pictures go to the build's artifacts.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "list_host.h"
#include "top_windows.h"
#include "x_screen.h"
#include "xvfb_session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

// How long a program may take to end after it was asked to. An idle machine ends these sessions
// in well under a second; the bound leaves room for test runs that share two cores with others.
constexpr auto kEndLimit = 5s;

// Waits up to `limit` until no mapped window's title matches `title`.
bool WaitForNoWindow(Display* d, const std::string& title, std::chrono::milliseconds limit) {
  const std::regex wanted(title);
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    bool any = false;
    for (const TopWindow& w : TopWindows(d)) any |= std::regex_search(w.title, wanted);
    if (!any) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(50ms);
  }
}

// What a window manager sends when its close box is pressed (Xvfb runs none).
void PressCloseBox(Display* d, Window w) {
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, w, False, NoEventMask, &e);
  XSync(d, False);
}

void SaveScreen(Display* d, const std::string& name) { SavePng(Grab(d), name); }

class FrontEndE2eTest : public XvfbSessionFixture {
 protected:
  // Runs xdotool on `display` and waits for it; its output.
  std::string Xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/xdotool");
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    ChildProcess tool(std::move(args), options);
    EXPECT_EQ(tool.WaitForExit(10s), 0) << tool.Output();
    return tool.Output();
  }

  // A master on `display` (without a window of its own); returns the session ID.
  std::string StartMasterOn(const std::string& relay, const std::string& display,
                            const std::string& password = "pw1") {
    // The master waits as long as it would for a person (5 s) for the customers to leave when it
    // quits: they leave well within that.
    ChildProcess::Options options;
    options.environment["DISPLAY"] = display;
    std::vector<std::string> argv = {VQR_MASTER_BINARY, "--relay", relay, "--name", "Sup"};
    if (!password.empty()) argv.insert(argv.end(), {"--password", password});
    master_ = &Start(argv, options);
    EXPECT_TRUE(master_->WaitFor("session ")) << master_->Output();
    std::smatch id;
    const std::string out = master_->Output();
    if (!std::regex_search(out, id, std::regex("session (\\d+)\n"))) return "0";
    return id[1].str();
  }

  // The customer with its windows on `display`.
  ChildProcess& StartWindowedCustomer(const std::string& display, std::vector<std::string> switches,
                                      std::map<std::string, std::string> environment = {}) {
    ChildProcess::Options options;
    options.environment = std::move(environment);
    options.environment["DISPLAY"] = display;
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    std::vector<std::string> argv = {VQR_K_BINARY, "/username:Anna"};
    argv.insert(argv.end(), switches.begin(), switches.end());
    return Start(argv, options);
  }

  // A master on an 800 x 600 display and a windowed customer on one of `width` x `height`, joined
  // in one session; false (the test failed, or was skipped without Xvfb) when that could not be.
  bool StartJoinedSession(int width, int height) {
    if (OpenXvfb(800, 600, &master_name_) == nullptr) {
      skipped_ = true;
      return false;
    }
    customer_display_ = OpenXvfb(width, height, &customer_name_);
    if (customer_display_ == nullptr) {
      ADD_FAILURE() << "no second display";
      return false;
    }
    const std::string relay = StartRelay();
    sid_ = StartMasterOn(relay, master_name_);
    customer_ =
        &StartWindowedCustomer(customer_name_, {"/sid:" + sid_, "/pwd:pw1", "/server:" + relay});
    if (!master_->WaitFor("joined 2 Anna", 30s)) {
      ADD_FAILURE() << master_->Output() << customer_->Output();
      return false;
    }
    return true;
  }

  bool skipped_ = false;
  std::string master_name_, customer_name_, sid_;
  Display* customer_display_ = nullptr;
  ChildProcess* customer_ = nullptr;
};

// How the customer leaves the presentation's viewer.
enum class Way { kExitButton, kCloseBox, kExitKeys };

std::string WayName(Way way) {
  return way == Way::kExitButton ? "exit_button" : way == Way::kCloseBox ? "close_box" : "keys";
}

class LeavingAPresentation : public FrontEndE2eTest, public ::testing::WithParamInterface<Way> {};

TEST_P(LeavingAPresentation, EndsBothPrograms) {
  const Way way = GetParam();
  if (!StartJoinedSession(1024, 768)) {
    if (skipped_) GTEST_SKIP() << "Xvfb is not available";
    return;
  }
  Display* customer_display = customer_display_;
  const std::string& customer_name = customer_name_;
  const std::string& sid = sid_;
  ChildProcess& customer = *customer_;
  master_->WriteLine("present");
  ASSERT_TRUE(master_->WaitFor("showing\n", 30s)) << master_->Output();
  // The viewer is titled with the session and the presenter.
  const std::optional<TopWindow> viewer =
      WaitForTopWindow(customer_display, " - Session " + sid + " - Sup$", 20s);
  ASSERT_TRUE(viewer) << "no viewer window: " << TopWindowTitles(customer_display)
                      << customer.Output();
  std::this_thread::sleep_for(500ms);  // the first picture, for the screenshot
  SaveScreen(customer_display, "leave_" + WayName(way) + "_viewer.png");

  switch (way) {
    case Way::kExitButton: {
      // Exit is the last button of the toolbar.
      const std::vector<std::pair<int, int>> buttons = OpenViewerToolbar(
          customer_display, *viewer,
          [&](int x, int y) {
            Xdotool(customer_name,
                    {"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
          },
          10s);
      SaveScreen(customer_display, "leave_exit_button_toolbar.png");
      ASSERT_FALSE(buttons.empty()) << "no toolbar found";
      Xdotool(customer_name, {"mousemove", std::to_string(buttons.back().first),
                              std::to_string(buttons.back().second), "click", "1"});
      break;
    }
    case Way::kCloseBox:
      PressCloseBox(customer_display, viewer->id);
      break;
    case Way::kExitKeys:
      Xdotool(customer_name, {"mousemove", std::to_string(viewer->x + viewer->width / 2),
                              std::to_string(viewer->y + viewer->height / 2)});
      Xdotool(customer_name, {"windowfocus", "--sync", std::to_string(viewer->id)});
      Xdotool(customer_name, {"key", "ctrl+alt+shift+q"});
      break;
  }
  const auto left = std::chrono::steady_clock::now();
  // The master sees the customer go and, alone, ends.
  EXPECT_TRUE(master_->WaitFor("left 2", kEndLimit))
      << "the master did not see the customer leave in time\n"
      << master_->Output() << customer.Output();
  EXPECT_EQ(master_->WaitForExit(kEndLimit), 0) << "the master did not end in time\n"
                                                << master_->Output();
  EXPECT_NE(master_->Output().find("ended 4\n"), std::string::npos) << master_->Output();
  // The customer closed its viewer and says goodbye with the session-ended window.
  EXPECT_TRUE(WaitForNoWindow(customer_display, " - Session ", kEndLimit))
      << "the viewer stayed: " << TopWindowTitles(customer_display);
  const std::optional<TopWindow> ended =
      WaitForTopWindow(customer_display, "^Velquor [0-9.]+$", kEndLimit);
  ASSERT_TRUE(ended) << "no session-ended window in time: " << TopWindowTitles(customer_display)
                     << customer.Output();
  std::printf("%s: master ended, session-ended window after %lld ms\n", WayName(way).c_str(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - left)
                                         .count()));
  SaveScreen(customer_display, "leave_" + WayName(way) + "_ended.png");
  PressCloseBox(customer_display, ended->id);
  EXPECT_EQ(customer.WaitForExit(kEndLimit), 0)
      << "the customer did not end in time after the last window closed\n"
      << customer.Output();
}

INSTANTIATE_TEST_SUITE_P(ThreeWays, LeavingAPresentation,
                         ::testing::Values(Way::kExitButton, Way::kCloseBox, Way::kExitKeys),
                         [](const auto& info) { return WayName(info.param); });

// A stop signal ends a program in order: it leaves the session, so the other side sees it go.
struct SignalCase {
  const char* name;
  int signal;
  bool to_customer;   // else to the master
  const char* start;  // the master's command before the signal, or "" (waiting for a direction)
};

class EndingBySignal : public FrontEndE2eTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(EndingBySignal, LeavesTheSessionInOrder) {
  const SignalCase c = GetParam();
  if (!StartJoinedSession(800, 600)) {
    if (skipped_) GTEST_SKIP() << "Xvfb is not available";
    return;
  }
  Display* customer_display = customer_display_;
  ChildProcess& customer = *customer_;
  const std::string start = c.start;
  if (start == "support") {
    master_->WriteLine("support");
    // The customer shares the whole desktop when asked.
    ASSERT_TRUE(ShareWholeDesktopWhenAsked(customer_name_))
        << "no share warning: " << TopWindowTitles(customer_display);
    ASSERT_TRUE(master_->WaitFor("screen 2 ", 30s)) << master_->Output() << customer.Output();
  } else if (start == "present") {
    master_->WriteLine("present");
    ASSERT_TRUE(master_->WaitFor("showing\n", 30s)) << master_->Output();
    ASSERT_TRUE(WaitForTopWindow(customer_display, " - Session ", 20s))
        << TopWindowTitles(customer_display);
  }
  if (!start.empty()) {
    // The participant list says who shows now, the master included.
    const size_t asked = master_->Output().size();
    master_->WriteLine("names");
    const std::string directions =
        start == "support" ? "names 1:Sup:viewing:0 2:Anna:showing:" : "names 1:Sup:showing:";
    EXPECT_TRUE(master_->WaitFor(directions, 10s, asked)) << master_->Output();
  }

  ChildProcess& target = c.to_customer ? customer : *master_;
  ChildProcess& other = c.to_customer ? *master_ : customer;
  ASSERT_EQ(kill(target.pid(), c.signal), 0);
  EXPECT_EQ(target.WaitForExit(kEndLimit), 0)
      << c.name << ": the program did not end in order in time\n"
      << target.Output();
  if (c.to_customer) {
    EXPECT_TRUE(master_->WaitFor("left 2", kEndLimit))
        << "the master did not see the customer leave\n"
        << master_->Output();
    EXPECT_EQ(master_->WaitForExit(kEndLimit), 0) << master_->Output();
  } else {
    EXPECT_NE(master_->Output().find("ended 0\n"), std::string::npos) << master_->Output();
    // The customer was told to leave; its last window waits for the person.
    EXPECT_TRUE(WaitForTopWindow(customer_display, "^Velquor [0-9.]+$", kEndLimit))
        << TopWindowTitles(customer_display) << other.Output();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingBySignal,
    ::testing::Values(SignalCase{"customer_sigterm_support", SIGTERM, true, "support"},
                      SignalCase{"customer_sigint_presentation", SIGINT, true, "present"},
                      SignalCase{"customer_sighup_waiting", SIGHUP, true, ""},
                      SignalCase{"master_sighup_support", SIGHUP, false, "support"}),
    [](const auto& info) { return std::string(info.param.name); });

// The relay server list serves only the session's own ID: a mistyped ID is refused in the dialog
// with WRONGSESSION, the dialog stays, and the right ID then joins.
TEST_F(FrontEndE2eTest, AMistypedSessionIdIsRefusedInTheDialog) {
  std::string master_name, customer_name;
  Display* master_display = OpenXvfb(800, 600, &master_name);
  if (master_display == nullptr) GTEST_SKIP() << "Xvfb is not available";
  Display* customer_display = OpenXvfb(800, 600, &customer_name);
  ASSERT_NE(customer_display, nullptr);
  const std::string relay = StartRelay();
  const std::string sid = StartMasterOn(relay, master_name);
  const int id = std::stoi(sid);
  const std::string wrong = std::to_string(id < 99999 ? id + 1 : id - 1);
  // The list hosts are this machine's port 80, reached through a proxy that answers every
  // request with the list.
  const std::string pair = relay + ";" + relay;
  ListHost proxy(
      {ListHost::Mode::kAnswer, sid + "-" + sid + ":" + pair + "\r\ntunnel\r\n", 0ms, ""});
  ChildProcess& customer = StartWindowedCustomer(
      customer_name, {"/pwd:pw1"},
      {{"http_proxy", "http://" + proxy.address()}, {"HTTP_PROXY", "http://" + proxy.address()}});
  const std::string dialog_title = " - Connect$";
  ASSERT_TRUE(WaitForTopWindow(customer_display, dialog_title, 30s))
      << TopWindowTitles(customer_display) << customer.Output();
  Xdotool(customer_name, {"type", "--delay", "20", wrong});
  Xdotool(customer_name, {"key", "Return"});
  const std::optional<TopWindow> refusal =
      WaitForTopWindow(customer_display, "^Velquor [0-9.]+$", 10s);
  ASSERT_TRUE(refusal) << "no WRONGSESSION box: " << TopWindowTitles(customer_display)
                       << customer.Output();
  SaveScreen(customer_display, "mistyped_session_id.png");
  EXPECT_EQ(master_->Output().find("joined"), std::string::npos) << "nobody may join";
  EXPECT_TRUE(customer.running()) << customer.Output();
  Xdotool(customer_name, {"key", "Return"});  // OK
  ASSERT_TRUE(WaitForNoWindow(customer_display, "^Velquor [0-9.]+$", 10s))
      << TopWindowTitles(customer_display);
  // The dialog is still there; the right ID joins.
  ASSERT_TRUE(WaitForTopWindow(customer_display, dialog_title, 2s))
      << TopWindowTitles(customer_display);
  Xdotool(customer_name, {"key", "ctrl+a"});
  Xdotool(customer_name, {"type", "--delay", "20", sid});
  Xdotool(customer_name, {"key", "Return"});
  EXPECT_TRUE(master_->WaitFor("joined 2 Anna", 30s)) << master_->Output() << customer.Output();
  EXPECT_FALSE(proxy.requests().empty());
}

}  // namespace
}  // namespace vqr::e2e

// The customer's screen on a Wayland desktop: a private headless sway with the Wayland test client
// full screen, a real vqr-relay, vqr-master and vqr_k in console mode on that compositor (no X
// server anywhere). The master's snapshot must equal the client's pixels at 16 bits, its pointer
// and keys must reach the client, a screen that does not change must send nothing, and the
// clipboard text goes both ways.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <thread>

#include "master/png_file.h"
#ifdef VQR_E2E_PORTAL
#include "platform/portal/testing/gnome_server.h"
#include "platform/portal/testing/mutter_remote.h"
#endif
#include "platform/wayland/clipboard_wlroots.h"
#include "platform/wayland/testing/sway_server.h"
#include "platform/wayland/testing/test_pattern.h"
#include "platform/wayland/testing/wayland_test_client.h"
#include "screen/colour_reduction.h"
#include "session_fixture.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// What the Wayland desktop tests share: the test client's known pixels and the master's snapshot
// compared with them.
class WaylandDesktopTest : public SessionFixture {
 protected:
  void TearDown() override {
    SessionFixture::TearDown();  // the programs first, then the compositor they use
    client_.reset();
  }

  // The client's pixels with the rectangles filled since, as the supporter sees them at 16 bits
  // (5 bits per channel, widened back as v * 8 + v / 4).
  Bytes Expected() const {
    auto widen = [](int v) { return static_cast<uint8_t>(v * 8 + v / 4); };
    Bytes rgb;
    rgb.reserve(static_cast<size_t>(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        uint32_t p = platform::TestPatternPixel(x, y, 0);
        for (const Fill& f : fills_) {
          if (x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h) p = f.colour;
        }
        const uint16_t v = screen::To555(p);
        rgb.insert(rgb.end(), {widen(v >> 10), widen((v >> 5) & 31), widen(v & 31)});
      }
    }
    return rgb;
  }
  void FillOnClient(int x, int y, int w, int h, uint32_t colour) {
    const size_t from = client_->Lines().size();
    char command[80];
    std::snprintf(command, sizeof command, "fill %d %d %d %d %06x", x, y, w, h, colour);
    ASSERT_TRUE(client_->Send(command));
    ASSERT_TRUE(client_->WaitFor("filled", from));
    fills_.push_back({x, y, w, h, colour});
  }

  // Snapshots until one equals Expected() or 30 s have passed: "" when one did, else where the
  // last one differed.
  std::string SnapshotUntilExpected(const std::string& path) {
    const Bytes expected = Expected();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string difference;
    do {
      const std::optional<view::RgbImage> shot = Snapshot(path);
      if (!shot) {
        difference = "no snapshot";
      } else if (shot->width != width_ || shot->height != height_) {
        difference = "size " + std::to_string(shot->width) + "x" + std::to_string(shot->height);
      } else {
        difference.clear();
        for (size_t i = 0; i < expected.size() && difference.empty(); ++i) {
          if (shot->rgb[i] != expected[i]) {
            difference = "first difference at x " + std::to_string(i / 3 % width_) + ", y " +
                         std::to_string(i / 3 / width_);
          }
        }
        if (difference.empty()) return "";
      }
      std::this_thread::sleep_for(200ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return difference;
  }

  // Ends the session from the master; both programs end well.
  void QuitSession(ChildProcess& customer) {
    master_->WriteLine("quit");
    EXPECT_EQ(customer.WaitForExit(60s), 0) << customer.Output();
    EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
  }

  // The client's "char" lines from `from` on, joined.
  std::string Typed(size_t from) const {
    std::string text;
    const std::vector<std::string> lines = client_->Lines();
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].rfind("char ", 0) == 0) text += lines[i].substr(5);
    }
    return text;
  }

  struct Fill {
    int x, y, w, h;
    uint32_t colour;
  };
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<platform::WaylandTestClient> client_;
  std::vector<Fill> fills_;
};

class WaylandE2eTest : public WaylandDesktopTest {
 protected:
  void SetUp() override {
    WaylandDesktopTest::SetUp();
    width_ = 1024;
    height_ = 768;
    sway_ = platform::SwayServer::Start(width_, height_);
    if (!sway_) GTEST_SKIP() << "headless sway is not available";
    client_ = platform::WaylandTestClient::Start(sway_->socket());
    ASSERT_NE(client_, nullptr) << sway_->Log();
  }
  void TearDown() override {
    WaylandDesktopTest::TearDown();
    sway_.reset();
  }

  std::unique_ptr<platform::SwayServer> sway_;
};

TEST_F(WaylandE2eTest, TheSupporterSeesAndControlsASwayDesktop) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess::Options options;
  // A Wayland session; no X server to fall back on.
  options.environment["WAYLAND_DISPLAY"] = sway_->socket();
  options.environment["XDG_SESSION_TYPE"] = "wayland";
  options.environment["DISPLAY"] = "";
  options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  options.environment["VQR_JOIN_RETRY_MS"] = "100";
  ChildProcess& customer = Start(
      {VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
      options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output() << customer.Output();
  master_->WriteLine("depth 16");
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("ack 7 2", 30s)) << master_->Output();
  ASSERT_TRUE(master_->WaitFor("screen 2 1024x768 depth 16", 30s))
      << master_->Output() << customer.Output();
  std::filesystem::create_directories(VQR_E2E_ARTIFACTS);
  const std::string artifact = std::string(VQR_E2E_ARTIFACTS) + "/wayland_sway.png";
  EXPECT_EQ(SnapshotUntilExpected(artifact), "") << customer.Output();

  // The pointer enters the client's window, which hides it there.
  size_t from = client_->Lines().size();
  master_->WriteLine("move 400 300");
  EXPECT_TRUE(client_->WaitFor("motion 400 300", from, 20s))
      << ::testing::PrintToString(client_->Lines());
  EXPECT_EQ(SnapshotUntilExpected(folder_ + "/entered.png"), "");

  // While nothing changes on the screen, input goes in and no update comes out: the pointer and
  // key events make the compositor redraw, but the pixels stay the same.
  // From the line end before the next line, so that an update line there is seen.
  const size_t quiet_from = master_->Output().size() - 1;
  from = client_->Lines().size();
  master_->WriteLine("click 512 384");
  const std::optional<size_t> released = client_->WaitFor("button 272 0", from, 20s);
  ASSERT_TRUE(released.has_value()) << ::testing::PrintToString(client_->Lines());
  const std::vector<std::string> lines = client_->Lines();
  EXPECT_NE(std::find(lines.begin() + static_cast<ptrdiff_t>(from), lines.end(), "motion 512 384"),
            lines.end());
  EXPECT_EQ(lines[*released - 1], "button 272 1");
  from = client_->Lines().size();
  const std::string text = "Hello, Wayland! ~@{42}";
  master_->WriteLine("type " + text);
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (Typed(from).size() < text.size() && std::chrono::steady_clock::now() < deadline) {
    client_->WaitFor("char ", client_->Lines().size(), 1s);
  }
  EXPECT_EQ(Typed(from), text) << customer.Output();
  EXPECT_EQ(master_->Output().find("\nupdate ", quiet_from), std::string::npos)
      << master_->Output().substr(quiet_from);

  // A change after the quiet time arrives.
  ASSERT_NO_FATAL_FAILURE(FillOnClient(700, 100, 200, 120, 0x20C040));
  EXPECT_TRUE(master_->WaitFor("\nupdate ", 20s, quiet_from));
  EXPECT_EQ(SnapshotUntilExpected(std::string(VQR_E2E_ARTIFACTS) + "/wayland_sway_changed.png"),
            "");

  // Text copied by another program on the sway desktop reaches the master, and the master's copy
  // lands on the desktop's clipboard.
  std::mutex mu;
  std::condition_variable copied;
  std::vector<std::string> seen;
  platform::ClipboardWlroots desktop(sway_->socket());
  ASSERT_TRUE(desktop.Start(1000, [&](const platform::CopiedText& c) {
    std::lock_guard lock(mu);
    seen.push_back(c.utf8);
    copied.notify_all();
  }));
  ASSERT_TRUE(desktop.SetText("copied on sway"));
  EXPECT_TRUE(master_->WaitFor("clipboard 14 copied on sway\n", 20s)) << customer.Output();
  master_->WriteLine("clip from the supporter");
  {
    std::unique_lock lock(mu);
    copied.wait_for(lock, 20s, [&] { return !seen.empty(); });
    EXPECT_EQ(seen, (std::vector<std::string>{"from the supporter"}));
  }
  desktop.Stop();

  QuitSession(customer);
}

TEST_F(WaylandE2eTest, AWaylandDesktopThatCannotBeShownSaysWhyToTheSupporter) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess::Options options;
  // The compositor's socket is gone; an X server of the session must not be used instead, and
  // there is none here anyway.
  options.environment["WAYLAND_DISPLAY"] = sway_->socket() + "-gone";
  options.environment["XDG_SESSION_TYPE"] = "wayland";
  options.environment["DISPLAY"] = "";
  options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
  options.environment["VQR_JOIN_RETRY_MS"] = "100";
  ChildProcess& customer = Start(
      {VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
      options);
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output() << customer.Output();
  master_->WriteLine("support");
  EXPECT_TRUE(master_->WaitFor("chat 2 Anna The Wayland desktop", 30s))
      << master_->Output() << customer.Output();
  EXPECT_TRUE(customer.WaitFor("cannot be reached", 10s)) << customer.Output();
  EXPECT_EQ(master_->Output().find("\nupdate "), std::string::npos);
  QuitSession(customer);
}

#ifdef VQR_E2E_PORTAL
// A GNOME desktop: mutter headless with PipeWire and the desktop portal on a private session bus.
// The customer answers the portal's dialogs (the test clicks them through mutter's own remote
// desktop API).
class GnomeE2eTest : public WaylandDesktopTest {
 protected:
  void SetUp() override {
    WaylandDesktopTest::SetUp();
    width_ = 1920;
    height_ = 1080;
    std::string why;
    gnome_ = platform::GnomeServer::Start(width_, height_, &why);
    if (!gnome_) GTEST_SKIP() << "headless GNOME cannot start here: " << why;
    remote_ = platform::MutterRemote::Open(gnome_->bus_address(), gnome_->pipewire_socket());
    ASSERT_NE(remote_, nullptr) << gnome_->Log();
    client_ = platform::WaylandTestClient::Start(gnome_->wayland_socket());
    ASSERT_NE(client_, nullptr) << gnome_->Log();
  }
  void TearDown() override {
    WaylandDesktopTest::TearDown();
    remote_.reset();
    gnome_.reset();
  }

  // vqr_k in console mode on the GNOME desktop, joined to the master's session.
  ChildProcess& StartOnGnome(const std::string& relay, const std::string& sid) {
    ChildProcess::Options options;
    for (const auto& [name, value] : gnome_->environment()) options.environment[name] = value;
    options.environment["DISPLAY"] = "";
    options.environment["VQR_DIRECTION_WAIT_MS"] = "20000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    ChildProcess& customer = Start(
        {VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay},
        options);
    EXPECT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output() << customer.Output();
    return customer;
  }

  std::unique_ptr<platform::GnomeServer> gnome_;
  std::unique_ptr<platform::MutterRemote> remote_;
};

TEST_F(GnomeE2eTest, TheCustomerApprovesOnceThenTheSupporterSeesAndControlsTheScreen) {
  const std::string relay = StartRelay();
  std::string sid = StartMaster(relay);
  ChildProcess* customer = &StartOnGnome(relay, sid);
  master_->WriteLine("depth 16");
  master_->WriteLine("support");
  ASSERT_TRUE(remote_->AnswerScreenCastDialog(true, 30s)) << customer->Output();
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth 16", 30s))
      << master_->Output() << customer->Output();
  std::filesystem::create_directories(VQR_E2E_ARTIFACTS);
  EXPECT_EQ(SnapshotUntilExpected(std::string(VQR_E2E_ARTIFACTS) + "/wayland_gnome.png"), "")
      << customer->Output();

  // The first input asks the customer for control; once allowed, a click reaches the client.
  master_->WriteLine("move 300 200");
  ASSERT_TRUE(remote_->AnswerRemoteDesktopDialog(true, 30s)) << customer->Output();
  // Input before the answer is dropped: clicks go until one arrives whole. mutter reports the
  // pointer again at the press, so motions at the same place may come between.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::vector<std::string> buttons;
  bool moved_first = false;
  while (buttons.size() != 2 && std::chrono::steady_clock::now() < deadline) {
    const size_t from = client_->Lines().size();
    master_->WriteLine("click 512 384");
    const std::optional<size_t> released = client_->WaitFor("button 272 0", from, 1s);
    if (!released) continue;
    const std::vector<std::string> lines = client_->Lines();
    buttons.clear();
    moved_first = false;
    for (size_t i = from; i <= *released; ++i) {
      if (lines[i].rfind("motion ", 0) != 0) {
        buttons.push_back(lines[i]);
        continue;
      }
      EXPECT_EQ(lines[i], "motion 512 384");
      moved_first |= buttons.empty();
    }
  }
  EXPECT_EQ(buttons, (std::vector<std::string>{"button 272 1", "button 272 0"}))
      << ::testing::PrintToString(client_->Lines());
  EXPECT_TRUE(moved_first) << ::testing::PrintToString(client_->Lines());

  // A second session on this computer shares without asking again.
  QuitSession(*customer);
  sid = StartMaster(relay);
  customer = &StartOnGnome(relay, sid);
  master_->WriteLine("depth 16");
  master_->WriteLine("support");
  ASSERT_TRUE(master_->WaitFor("screen 2 1920x1080 depth 16", 30s))
      << master_->Output() << customer->Output();
  EXPECT_EQ(SnapshotUntilExpected(folder_ + "/again.png"), "");

  // The sharing ends under the customer (the stream goes): the showing side ends as at the
  // customer's own stop, and the supporter is told.
  ASSERT_TRUE(gnome_->StopPipeWire());
  EXPECT_TRUE(master_->WaitFor("chat 2 Anna The screen sharing was stopped", 30s))
      << master_->Output() << customer->Output();
  EXPECT_EQ(customer->WaitForExit(60s), 0) << customer->Output();
  master_->WriteLine("quit");
  EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
}

TEST_F(GnomeE2eTest, TheCustomersStopEndsTheProgramWhileTheDialogWaits) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess& customer = StartOnGnome(relay, sid);
  master_->WriteLine("support");
  ASSERT_TRUE(remote_->WaitForDialog(30s)) << customer.Output();
  ASSERT_EQ(kill(customer.pid(), SIGTERM), 0);
  EXPECT_EQ(customer.WaitForExit(20s), 0) << customer.Output();
  EXPECT_TRUE(master_->WaitFor("left 2", 20s)) << master_->Output();
  master_->WriteLine("quit");
  EXPECT_EQ(master_->WaitForExit(60s), 0) << master_->Output();
}

TEST_F(GnomeE2eTest, ACancelledDialogEndsTheShowingSideAndTellsTheSupporter) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess& customer = StartOnGnome(relay, sid);
  master_->WriteLine("support");
  ASSERT_TRUE(remote_->AnswerScreenCastDialog(false, 30s)) << customer.Output();
  EXPECT_TRUE(master_->WaitFor("chat 2 Anna Sharing the screen was not allowed", 30s))
      << master_->Output() << customer.Output();
  EXPECT_TRUE(customer.WaitFor("not allowed", 10s)) << customer.Output();
  EXPECT_EQ(master_->Output().find("\nscreen 2 "), std::string::npos);
  QuitSession(customer);
}
#endif

}  // namespace
}  // namespace vqr::e2e

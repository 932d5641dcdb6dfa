// The desktop portal backend against a real headless GNOME (mutter, PipeWire, xdg-desktop-portal
// with its GNOME backend) on a private session bus, with the Wayland test client full screen. The
// portal's dialogs are answered by clicks through mutter's own remote desktop API, as the customer
// would answer them.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/portal/input_injector_portal.h"
#include "platform/portal/portal_screen.h"
#include "platform/portal/restore_token_store.h"
#include "platform/portal/testing/gnome_server.h"
#include "platform/portal/testing/mutter_remote.h"
#include "platform/wayland/testing/test_pattern.h"
#include "platform/wayland/testing/wayland_test_client.h"

namespace vqr::platform {
namespace {

using namespace std::chrono_literals;

// The screen size GNOME is started with; the full-screen client fills it, and the pattern checks
// cover all of it.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

class PortalBackendTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    gnome_ = GnomeServer::Start(kWidth, kHeight, &why);
    // Without a headless GNOME on this machine the tests are skipped rather than failed.
    if (!gnome_) GTEST_SKIP() << "headless GNOME cannot start here: " << why;
    gnome_->Enter();
    remote_ = MutterRemote::Open(gnome_->bus_address(), gnome_->pipewire_socket());
    ASSERT_NE(remote_, nullptr) << gnome_->Log();
    client_ = WaylandTestClient::Start(gnome_->wayland_socket());
    ASSERT_NE(client_, nullptr) << gnome_->Log();
    ASSERT_EQ(client_->width(), kWidth);
    // The state folder lives under this run's GNOME folder, so each run starts without a saved
    // approval.
    options_.state_folder = gnome_->folder() + "/velquor-state";
    options_.approval_wait = 20s;
  }
  void TearDown() override {
    // Client and remote both talk to GNOME's sockets, so they go before GNOME itself.
    client_.reset();
    remote_.reset();
    gnome_.reset();
  }

  // Starts a screen sharing while `answer` (may be empty: nobody answers) runs.
  std::shared_ptr<PortalScreen> StartScreen(const std::function<void()>& answer,
                                            std::string* failure) {
    // PortalScreen::Start waits for the dialog's answer, so it runs on another thread while
    // `answer` clicks the dialog on this one.
    auto started = std::async(std::launch::async,
                              [this, failure] { return PortalScreen::Start(options_, failure); });
    if (answer) answer();
    EXPECT_EQ(started.wait_for(30s), std::future_status::ready) << "the start hangs";
    return started.get();
  }

  // Whether the screen shows the client's pattern everywhere, waiting up to 10 s for it.
  static std::string PatternShown(PortalScreen& screen) {
    // One full screen at 4 bytes a pixel, with packed rows of kWidth * 4 bytes.
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    std::string difference;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    do {
      difference = "grab failed";
      if (screen.Grab(0, 0, kWidth, kHeight, pixels.data(), kWidth * 4) !=
          ScreenSource::GrabResult::kOk) {
        // In a do-while, continue jumps to the deadline check, so a failed grab is tried again at
        // once until the deadline.
        continue;
      }
      difference.clear();
      for (int y = 0; y < kHeight && difference.empty(); ++y) {
        for (int x = 0; x < kWidth; ++x) {
          uint32_t p;
          std::memcpy(&p, pixels.data() + (static_cast<size_t>(y) * kWidth + x) * 4, 4);
          // Only the low 24 bits are compared, because the top byte of a BGRx pixel carries
          // nothing.
          if ((p & 0xFFFFFF) != TestPatternPixel(x, y, 0)) {
            difference = "first difference at " + std::to_string(x) + "," + std::to_string(y);
            break;
          }
        }
      }
      if (difference.empty()) return "";
      // Waits up to 200 ms for a frame newer than those seen, so the next grab can show a later
      // picture.
      screen.WaitForFrame(screen.frames(), 200);
    } while (std::chrono::steady_clock::now() < deadline);
    return difference;
  }

  std::unique_ptr<GnomeServer> gnome_;
  std::unique_ptr<MutterRemote> remote_;
  std::unique_ptr<WaylandTestClient> client_;
  PortalScreen::Options options_;
};

TEST_F(PortalBackendTest, ApprovedOnceTheScreenIsSharedAndTheTokenSkipsTheDialogNextTime) {
  std::string failure;
  std::shared_ptr<PortalScreen> screen =
      StartScreen([this] { EXPECT_TRUE(remote_->AnswerScreenCastDialog(true, 10s)); }, &failure);
  ASSERT_NE(screen, nullptr) << failure << gnome_->Log();
  const ScreenGeometry g = screen->Geometry();
  EXPECT_EQ(g.width, kWidth);
  EXPECT_EQ(g.height, kHeight);
  EXPECT_EQ(PatternShown(*screen), "");

  // A change on the screen arrives as a frame with its area among the hints.
  std::vector<Rect> areas;
  // Drains the areas gathered so far, so the ones taken later come from the fill below.
  screen->TakeChangedAreas(&areas);
  const uint64_t seen = screen->frames();
  const size_t from = client_->Lines().size();
  // Paints a red 50 x 40 box at 100, 200; the point 120, 220 read below lies inside it.
  ASSERT_TRUE(client_->Send("fill 100 200 50 40 ff0000"));
  ASSERT_TRUE(client_->WaitFor("filled", from));
  ASSERT_GT(screen->WaitForFrame(seen, 5000), seen);
  std::optional<uint32_t> pixel;
  // Up to 50 reads, with waits of up to 100 ms between them, give the red about 5 s to show.
  for (int i = 0; i < 50 && pixel != 0xFF0000u; ++i) {
    const Point p{120, 220};
    screen->ReadPixels({&p, 1}, {&pixel, 1});
    if (pixel != 0xFF0000u) screen->WaitForFrame(screen->frames(), 100);
  }
  EXPECT_EQ(pixel, 0xFF0000u);
  areas.clear();
  screen->TakeChangedAreas(&areas);
  ASSERT_FALSE(areas.empty());
  bool covered = false;
  for (const Rect& a : areas) {
    // A single area has to hold the whole box, from 100, 200 up to the exclusive corner 150, 240.
    covered |= a.left <= 100 && a.top <= 200 && a.right >= 150 && a.bottom >= 240;
  }
  EXPECT_TRUE(covered);

  // The approval is kept for the user alone.
  const std::string token_path = RestoreTokenStore(options_.state_folder).path();
  struct stat st {};
  ASSERT_EQ(stat(token_path.c_str(), &st), 0) << token_path;
  // Only the owner may read or write the token file.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  screen.reset();
  // Repaints pattern 0 over the red box, so the second sharing can be checked against the full
  // pattern again.
  ASSERT_TRUE(client_->Send("paint 0"));
  ASSERT_TRUE(client_->WaitFor("painted 0", 0));

  // The second time nobody answers a dialog: the kept approval is enough.
  screen = StartScreen(nullptr, &failure);
  ASSERT_NE(screen, nullptr) << failure;
  EXPECT_EQ(PatternShown(*screen), "");
}

TEST_F(PortalBackendTest, AnEndedStreamIsToldOnce) {
  std::promise<void> ended;
  int told = 0;
  options_.on_ended = [&] {
    // A promise can be set only once; counting first keeps a second end report from throwing,
    // while `told` still records it.
    if (++told == 1) ended.set_value();
  };
  std::string failure;
  std::shared_ptr<PortalScreen> screen =
      StartScreen([this] { EXPECT_TRUE(remote_->AnswerScreenCastDialog(true, 10s)); }, &failure);
  ASSERT_NE(screen, nullptr) << failure;
  EXPECT_FALSE(screen->ended());
  // The stream goes away under the sharing.
  ASSERT_TRUE(gnome_->StopPipeWire());
  ASSERT_EQ(ended.get_future().wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(screen->ended());
  // An ended sharing cannot be opened again.
  EXPECT_FALSE(screen->Reopen());
  screen.reset();
  // Destroying the screen after the end adds no second report.
  EXPECT_EQ(told, 1);
}

TEST_F(PortalBackendTest, OurOwnStopIsNotToldAsAnEnd) {
  int told = 0;
  options_.on_ended = [&told] { ++told; };
  std::string failure;
  std::shared_ptr<PortalScreen> screen =
      StartScreen([this] { EXPECT_TRUE(remote_->AnswerScreenCastDialog(true, 10s)); }, &failure);
  ASSERT_NE(screen, nullptr) << failure;
  screen.reset();
  // Destroying a live sharing is not reported through on_ended.
  EXPECT_EQ(told, 0);
}

TEST_F(PortalBackendTest, ACancelledDialogEndsTheStartWithTheReason) {
  std::string failure;
  std::shared_ptr<PortalScreen> screen =
      StartScreen([this] { EXPECT_TRUE(remote_->AnswerScreenCastDialog(false, 10s)); }, &failure);
  EXPECT_EQ(screen, nullptr);
  EXPECT_NE(failure.find("not allowed"), std::string::npos) << failure;
  // A refused dialog leaves no restore token behind.
  EXPECT_EQ(RestoreTokenStore(options_.state_folder).Load(), "");
}

TEST_F(PortalBackendTest, RemoteControlWaitsForTheApprovalThenReachesTheClient) {
  std::vector<std::string> notices;
  std::shared_ptr<InputInjectorPortal> input =
      InputInjectorPortal::Start([&notices](const std::string& n) { notices.push_back(n); }, 20s);
  ASSERT_NE(input, nullptr);
  // Before the answer nothing goes through.
  EXPECT_FALSE(input->MovePointer({10, 10}));
  ASSERT_TRUE(remote_->AnswerRemoteDesktopDialog(true, 10s));
  ASSERT_EQ(input->WaitForAnswer(10s), InputInjectorPortal::State::kApproved);

  size_t from = client_->Lines().size();
  EXPECT_TRUE(input->MovePointer({400, 300}));
  EXPECT_TRUE(client_->WaitFor("motion 400 300", from)) << testing::PrintToString(client_->Lines());
  from = client_->Lines().size();
  EXPECT_TRUE(input->InjectButton(MouseButton::kLeft, true));
  EXPECT_TRUE(input->InjectButton(MouseButton::kLeft, false));
  // 272 is the Linux code of the left button; 1 is a press and 0 a release.
  const std::optional<size_t> released = client_->WaitFor("button 272 0", from);
  ASSERT_TRUE(released.has_value()) << testing::PrintToString(client_->Lines());
  // The line just before the release must be its press.
  EXPECT_EQ(client_->Lines()[*released - 1], "button 272 1");
  // Clicks sent on the heels of their motions, at alternating places, each land where it belongs
  // (the portal handles calls on threads of its own: a press could pass the motion before it).
  from = client_->Lines().size();
  constexpr int kClicks = 40;
  for (int i = 0; i < kClicks; ++i) {
    EXPECT_TRUE(input->MovePointer({i % 2 == 0 ? 700 : 1200, 200 + 10 * i}));
    EXPECT_TRUE(input->InjectButton(MouseButton::kLeft, true));
    EXPECT_TRUE(input->InjectButton(MouseButton::kLeft, false));
  }
  // The last click, i = 39, is odd, so its motion goes to 1200 at 200 + 390 = 590; seeing it means
  // every motion has arrived.
  ASSERT_TRUE(client_->WaitFor("motion 1200 590", from))
      << testing::PrintToString(client_->Lines());
  size_t next = from;
  // Waits for each of the 40 releases in turn, each one searched from just after the one before.
  for (int i = 0; i < kClicks; ++i) {
    const std::optional<size_t> release = client_->WaitFor("button 272 0", next);
    ASSERT_TRUE(release.has_value()) << i << testing::PrintToString(client_->Lines());
    next = *release + 1;
  }
  {
    const std::vector<std::string> lines = client_->Lines();
    std::string at;
    int presses = 0;
    // Keeps the latest motion line and checks that each press follows the motion sent just before
    // it: press 3 must follow "motion 1200 230".
    for (size_t i = from; i < lines.size(); ++i) {
      if (lines[i].starts_with("motion ")) at = lines[i];
      if (lines[i] != "button 272 1") continue;
      const std::string want = "motion " + std::to_string(presses % 2 == 0 ? 700 : 1200) + " " +
                               std::to_string(200 + 10 * presses);
      EXPECT_EQ(at, want) << "press " << presses << " of " << testing::PrintToString(lines);
      ++presses;
    }
    EXPECT_EQ(presses, kClicks);
  }
  from = client_->Lines().size();
  // A wheel step of -120 must show up at the client as some axis event.
  EXPECT_TRUE(input->InjectWheel(-120));
  EXPECT_TRUE(client_->WaitFor("axis ", from)) << testing::PrintToString(client_->Lines());
  // The compositor's new keyboard may drop keys until it is set up (longer on a busy machine):
  // 'A' goes until it arrives, then '~' must arrive at once. Both need Shift on "us".
  bool typed = false;
  // Up to 30 tries of 300 ms each, about 9 s, for the keyboard to start passing keys.
  for (int i = 0; i < 30 && !typed; ++i) {
    from = client_->Lines().size();
    EXPECT_TRUE(input->InjectKey({0x41, true, true}));
    EXPECT_TRUE(input->InjectKey({0x41, false, true}));
    typed = client_->WaitFor("char A", from, 300ms).has_value();
  }
  EXPECT_TRUE(typed) << testing::PrintToString(client_->Lines());
  from = client_->Lines().size();
  EXPECT_TRUE(input->InjectKey({0x7E, true, true}));
  EXPECT_TRUE(input->InjectKey({0x7E, false, true}));
  EXPECT_TRUE(client_->WaitFor("char ~", from)) << testing::PrintToString(client_->Lines());
  // While remote control was approved and working, no notice went to the supporter.
  EXPECT_TRUE(notices.empty());
}

TEST_F(PortalBackendTest, RefusedRemoteControlTellsTheSupporter) {
  std::promise<std::string> told;
  std::shared_ptr<InputInjectorPortal> input =
      InputInjectorPortal::Start([&told](const std::string& n) { told.set_value(n); }, 20s);
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(remote_->AnswerRemoteDesktopDialog(false, 10s));
  std::future<std::string> notice = told.get_future();
  ASSERT_EQ(notice.wait_for(10s), std::future_status::ready);
  // The refusal reaches the supporter as a notice that says so.
  EXPECT_NE(notice.get().find("not allowed"), std::string::npos);
  EXPECT_EQ(input->state(), InputInjectorPortal::State::kRefused);
  // After a refusal every input call fails.
  EXPECT_FALSE(input->MovePointer({400, 300}));
  EXPECT_FALSE(input->InjectKey({0x61, true, true}));
}

}  // namespace
}  // namespace vqr::platform

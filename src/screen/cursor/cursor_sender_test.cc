#include "screen/cursor/cursor_sender.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/le_bytes.h"
#include "platform/fake/fake_pointer.h"

namespace vqr::screen {
namespace {

using namespace std::chrono_literals;

// What was sent and paced, in order: "pos X,Y", "std ID", "img", "throttle".
class Recording final : public CursorMessageSender, public SendPacing {
 public:
  bool SendCursorMessage(std::vector<uint8_t> m) override {
    switch (LoadLe32(m.data())) {
      case 1:
        log.push_back("pos " + std::to_string(LoadLeI16(&m[4])) + "," +
                      std::to_string(LoadLeI16(&m[6])));
        break;
      case 2:
        log.push_back("std " + std::to_string(LoadLe32(&m[8])));
        break;
      default:
        log.push_back("img");
    }
    return true;
  }
  uint32_t SendThroughput() override { return 0; }
  bool ThrottleSender(app::AutoResetEvent*) override {
    log.push_back("throttle");
    return false;
  }
  // The log without the throttles, emptied.
  std::vector<std::string> TakeSent() {
    std::vector<std::string> sent;
    for (const std::string& s : log) {
      if (s != "throttle") sent.push_back(s);
    }
    log.clear();
    return sent;
  }
  std::vector<std::string> log;
};

platform::CursorImage Named(const std::string& name) {
  platform::CursorImage image;
  image.width = 2;
  image.height = 2;
  image.argb.assign(4, 0xFF102030);
  image.name = name;
  return image;
}

class CursorSenderTest : public ::testing::Test {
 protected:
  CursorSenderTest() {
    CursorSenderDeps deps;
    deps.pointer = &pointer_;
    deps.sender = &out_;
    deps.pacing = &out_;
    deps.running_origin = [this]() -> std::optional<platform::Point> {
      if (!running_) return std::nullopt;
      return platform::Point{100, 50};
    };
    deps.hidden = [this](platform::Point p) { return p.x >= 900; };
    sender_ = std::make_unique<CursorSender>(std::move(deps));
    pointer_.SetShape(Named("left_ptr"));
    pointer_.MoveTo({110, 60});
  }
  // Rounds every 100 ms from `from` up to and including `to`, seconds after t0.
  void Run(std::chrono::milliseconds from, std::chrono::milliseconds to) {
    for (auto t = from; t <= to; t += 100ms) sender_->Step(t0_ + t);
  }

  platform::FakePointer pointer_;
  Recording out_;
  bool running_ = true;
  const CursorSender::Clock::time_point t0_{std::chrono::hours(1)};
  std::unique_ptr<CursorSender> sender_;
};

TEST_F(CursorSenderTest, PacesAroundThePositionAndSendsTheShapeOnce) {
  sender_->Step(t0_);
  EXPECT_EQ(out_.log, (std::vector<std::string>{"throttle", "pos 10,10", "throttle", "std 32512"}));
  out_.log.clear();
  sender_->Step(t0_ + 100ms);  // nothing changed
  EXPECT_EQ(out_.log, (std::vector<std::string>{"throttle"}));
}

TEST_F(CursorSenderTest, AtRestPositionAndShapeRepeatEveryFiveSeconds) {
  Run(0ms, 12000ms);
  // One at the start, then one after each 5 s: 5.1 s and 10.2 s.
  EXPECT_EQ(out_.TakeSent(), (std::vector<std::string>{"pos 10,10", "std 32512", "pos 10,10",
                                                       "std 32512", "pos 10,10", "std 32512"}));
  // The picture was read once: the repeats use what the serial still names.
  EXPECT_EQ(pointer_.shapes_read(), 1);
}

TEST_F(CursorSenderTest, MovingSendsAtMostOnePositionPerRound) {
  sender_->Step(t0_);
  out_.TakeSent();
  for (int i = 1; i <= 5; ++i) {
    pointer_.MoveTo({110 + i, 60});
    pointer_.MoveTo({110 + i, 61});  // two moves between rounds: only the latest goes
    sender_->Step(t0_ + i * 100ms);
  }
  EXPECT_EQ(out_.TakeSent(), (std::vector<std::string>{"pos 11,11", "pos 12,11", "pos 13,11",
                                                       "pos 14,11", "pos 15,11"}));
}

TEST_F(CursorSenderTest, ShapesGoByNameOrPictureAndHiddenAreasProhibit) {
  sender_->Step(t0_);
  out_.TakeSent();
  pointer_.SetShape(Named("xterm"));
  sender_->Step(t0_ + 100ms);
  pointer_.SetShape(Named("an-application-shape"));
  sender_->Step(t0_ + 200ms);
  pointer_.SetShape(std::nullopt);  // cannot be read: nothing goes
  sender_->Step(t0_ + 300ms);
  pointer_.MoveTo({950, 60});  // over an area viewers must not see
  sender_->Step(t0_ + 400ms);
  sender_->Step(t0_ + 500ms);
  pointer_.SetShape(Named("hand2"));
  pointer_.MoveTo({120, 60});
  sender_->Step(t0_ + 600ms);
  EXPECT_EQ(out_.TakeSent(), (std::vector<std::string>{"std 32513", "img", "pos 850,10",
                                                       "std 32648", "pos 20,10", "std 32649"}));
}

TEST_F(CursorSenderTest, NothingWhileTheCaptureDoesNotRunAndAllAgainAfterARestart) {
  running_ = false;
  Run(0ms, 6000ms);
  EXPECT_TRUE(out_.log.empty());
  running_ = true;
  sender_->Step(t0_ + 6100ms);
  EXPECT_EQ(out_.TakeSent(), (std::vector<std::string>{"pos 10,10", "std 32512"}));
  // A new start forgets what was sent: the viewers of the new run hear everything at once.
  sender_->Start();
  sender_->Stop();
  out_.log.clear();
  sender_->Step(t0_ + 6200ms);
  EXPECT_EQ(out_.TakeSent(), (std::vector<std::string>{"pos 10,10", "std 32512"}));
}

// The sender's own thread over a pointer that reports its changes.
class Collected final : public CursorMessageSender {
 public:
  bool SendCursorMessage(std::vector<uint8_t> m) override {
    std::lock_guard lock(mu_);
    sent_.push_back(LoadLe32(m.data()) == 1 ? "pos " + std::to_string(LoadLeI16(&m[4])) : "shape");
    return true;
  }
  // Waits up to 3 s for `entry` to be the latest message.
  bool WaitForLatest(const std::string& entry) {
    for (int i = 0; i < 300; ++i) {
      {
        std::lock_guard lock(mu_);
        if (!sent_.empty() && sent_.back() == entry) return true;
      }
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  std::mutex mu_;
  std::vector<std::string> sent_;  // guarded by mu_
};

TEST(CursorSenderThreadTest, AStillReportingPointerIsAskedOnlyAfterItMovedOrChanged) {
  platform::FakePointer pointer(/*reports_changes=*/true);
  pointer.SetShape(Named("left_ptr"));
  Collected out;
  CursorSenderDeps deps;
  deps.pointer = &pointer;
  deps.sender = &out;
  deps.running_origin = []() -> std::optional<platform::Point> { return platform::Point{0, 0}; };
  CursorSender sender(std::move(deps));
  sender.Start();
  ASSERT_TRUE(out.WaitForLatest("shape"));
  // Four rounds' time, less than the second a reporting pointer may stay unasked: a pointer
  // that cannot report would have been asked four times more.
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(pointer.positions_read(), 1);
  pointer.MoveTo({7, 0});
  EXPECT_TRUE(out.WaitForLatest("pos 7"));
  pointer.SetShape(Named("xterm"));
  EXPECT_TRUE(out.WaitForLatest("shape"));
  // The stop cuts the sleep until the next repeat short.
  const auto before = std::chrono::steady_clock::now();
  sender.Stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 2s);
}

}  // namespace
}  // namespace vqr::screen

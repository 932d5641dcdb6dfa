/*
 * Checks ReconnectPolicy against a fake packet-layer host and a recording status display, with 10
 * ms waits and a limit of 16. The fixture collects log lines under a mutex, because the sink may
 * be called from any thread that reconnects.
 */
#include "transport/reconnect_policy.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "app/session_state.h"
#include "transport/testing/recording_status.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;

class ReconnectPolicyTest : public ::testing::Test {
 protected:
  // A copy is returned, so callers inspect the lines without holding the lock.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int Count(const std::string& line) {
    int n = 0;
    for (const std::string& l : Lines()) n += l == line;
    return n;
  }

  std::mutex mutex_;
  std::vector<std::string> lines_;
  wire::FakePacketLayerHost host_;
  testing::RecordingStatus status_;
  // Declared after mutex_, host_ and status_, so those exist before the policy, which keeps
  // references to them.
  ReconnectPolicy policy_{host_,
                          status_,
                          "Connection lost",
                          [this](std::string_view line) {
                            std::lock_guard lock(mutex_);
                            lines_.emplace_back(line);
                          },
                          10ms,
                          16};
};

TEST_F(ReconnectPolicyTest, NeverConnectedFailsAtOnceWithoutWaiting) {
  EXPECT_FALSE(policy_.Reconnect());
  EXPECT_EQ(Lines(),
            (std::vector<std::string>{"Reconnect signalled.", "Failed. Never connected."}));
  EXPECT_TRUE(status_.shown().empty());
  EXPECT_EQ(host_.ended_reasons, 0u);
}

TEST_F(ReconnectPolicyTest, SixteenWaitsThenTheSessionEndsWithReasonTwo) {
  policy_.SetHasConnected();
  // Each of the 16 allowed waits returns true, and only the 17th call gives up.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(policy_.Reconnect()) << i;
  EXPECT_EQ(status_.shown(), std::vector<std::string>(16, "Connection lost"));
  EXPECT_EQ(Count("Sleeped."), 16);
  EXPECT_EQ(host_.ended_reasons, 0u);

  EXPECT_FALSE(policy_.Reconnect());
  EXPECT_EQ(Count("Reconnect failed. Already too many attempts."), 1);
  EXPECT_EQ(host_.ended_reasons, app::kEndedPacketsLost);
  EXPECT_TRUE(host_.restart_requested);
  // An ended session is never reconnected, and a working link no longer counts.
  EXPECT_FALSE(policy_.Reconnect());
  policy_.LinkWorks();
  EXPECT_EQ(policy_.successful_reconnects(), 0);
  // Calls after the session ended show no further notice.
  EXPECT_EQ(status_.shown().size(), 16u);
}

TEST_F(ReconnectPolicyTest, AWorkingLinkInBetweenResetsTheCount) {
  policy_.SetHasConnected();
  // After 15 waits the count is reset. Without the reset, the second call of the next loop would
  // be the 17th and fail.
  for (int i = 0; i < 15; ++i) ASSERT_TRUE(policy_.Reconnect());
  policy_.LinkWorks();
  EXPECT_EQ(policy_.attempts(), 0);
  EXPECT_EQ(policy_.successful_reconnects(), 1);
  EXPECT_EQ(status_.closed(), 1);
  EXPECT_EQ(Count("Successfully reconnected."), 1);
  // A working link without waits before it closes nothing.
  policy_.LinkWorks();
  EXPECT_EQ(status_.closed(), 1);
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(policy_.Reconnect());
  EXPECT_EQ(host_.ended_reasons, 0u);
}

TEST_F(ReconnectPolicyTest, CancellingTheNoticeEndsTheSession) {
  policy_.SetHasConnected();
  // The notice is cancelled as soon as it is shown, so the first call ends the session without
  // completing a wait.
  status_.CancelWhenShown();
  EXPECT_FALSE(policy_.Reconnect());
  EXPECT_EQ(host_.ended_reasons, app::kEndedPacketsLost);
  EXPECT_EQ(Count("Sleeped."), 0);
}

TEST_F(ReconnectPolicyTest, StopEndsWaitsInProgressWithoutEndingTheSession) {
  // The 60 s wait can only end within the 5 s bounds through Stop. The empty LogSink exercises the
  // check in Log.
  ReconnectPolicy slow(host_, status_, "lost", {}, 60s, 16);
  slow.SetHasConnected();
  auto waiting = std::async(std::launch::async, [&] { return slow.Reconnect(); });
  auto second = std::async(std::launch::async, [&] { return slow.Reconnect(); });
  while (status_.shown().size() < 2) std::this_thread::sleep_for(1ms);
  slow.Stop();
  ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
  ASSERT_EQ(second.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(waiting.get());
  EXPECT_FALSE(second.get());
  EXPECT_EQ(host_.ended_reasons, 0u);
  // After Stop, a call returns false without waiting.
  EXPECT_FALSE(slow.Reconnect());
  slow.Resume();
  // The two attempts counted before Stop are cleared.
  EXPECT_EQ(slow.attempts(), 0);
}

}  // namespace
}  // namespace vqr::transport

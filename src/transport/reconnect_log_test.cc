// The transfer log tells support what the link did: a customer whose relay connections are cut
// logs each reconnect attempt and how it ended, both when the link comes back and when the relay
// stays away until the session is given up.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <thread>

#include "transport/testing/cutting_proxy.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;
using testing::TestParticipant;

class ReconnectLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(relay_.Start(&error)) << error;
    ASSERT_TRUE(proxy_.Start(relay_.direct_port()));
  }

  // Both through the proxy; no HTTP port to fall back to, so the direct link alone counts.
  TestParticipant::Options Options(bool create) {
    TestParticipant::Options options;
    options.relay_host = "127.0.0.1:" + std::to_string(proxy_.port()) + ":" +
                         std::to_string(testing::ClosedLoopbackPort());
    options.create = create;
    options.transport.reconnect_wait = 50ms;
    options.transport.reconnect_waits = 3;
    options.transport.socket_timeout = 5s;
    options.packet_timings.writer_idle_wait = 50ms;
    options.packet_timings.ack_period = 100ms;
    options.handler = [this](int16_t, std::string_view message, uint8_t) {
      std::lock_guard lock(mutex_);
      received_.emplace_back(message);
      arrived_.notify_all();
    };
    return options;
  }

  void Join(TestParticipant& master, TestParticipant& customer) {
    ASSERT_TRUE(master.network().StartNetwork());
    ASSERT_EQ(master.network().JoinAndConnect(0), app::JoinResult::kJoined);
    ASSERT_TRUE(customer.network().StartNetwork());
    ASSERT_EQ(
        customer.network().JoinAndConnect(static_cast<int32_t>(master.CurrentLogin().session_id)),
        app::JoinResult::kJoined);
    master_id_ = static_cast<uint8_t>(master.CurrentLogin().participant_id);
    customer_id_ = static_cast<uint8_t>(customer.CurrentLogin().participant_id);
    master.packets().OpenParticipantSlot(customer_id_);
    customer.packets().OpenParticipantSlot(master_id_);
  }

  bool WaitForMessage(const std::string& text) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, 30s, [&] {
      return std::find(received_.begin(), received_.end(), text) != received_.end();
    });
  }

  // Waits (bounded) until `log()` holds `pattern`.
  static bool WaitForLog(const std::function<std::string()>& log, const std::regex& pattern) {
    for (int i = 0; i < 3000; ++i) {
      if (std::regex_search(log(), pattern)) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The lines of `log` that tell about reconnecting, in order, without their time stamps.
  static std::vector<std::string> ReconnectLines(const std::string& log) {
    static const std::regex kLine(
        "(Reconnect [^\\r\\n]*|Successfully reconnected\\.|The link works again [^\\r\\n]*)");
    std::vector<std::string> lines;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), kLine);
         it != std::sregex_iterator(); ++it) {
      lines.push_back(it->str());
    }
    return lines;
  }

  testing::LoopbackRelay relay_;
  testing::CuttingProxy proxy_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> received_;
  uint8_t master_id_ = 0;
  uint8_t customer_id_ = 0;
};

TEST_F(ReconnectLogTest, ACutLinkLogsTheAttemptsAndTheReconnect) {
  TestParticipant master(Options(true));
  TestParticipant customer(Options(false));
  ASSERT_NO_FATAL_FAILURE(Join(master, customer));
  ASSERT_TRUE(master.packets().SendSessionMessage(8, "before the cut", customer_id_));
  ASSERT_TRUE(WaitForMessage("before the cut"));
  EXPECT_TRUE(ReconnectLines(customer.LogText()).empty()) << customer.LogText();

  ASSERT_GT(proxy_.CutAll(), 0);
  ASSERT_TRUE(master.packets().SendSessionMessage(8, "after the cut", customer_id_));
  ASSERT_TRUE(WaitForMessage("after the cut"));
  // The customer acknowledges what came: its next write shows the link works.
  ASSERT_TRUE(WaitForLog([&] { return customer.LogText(); },
                         std::regex("The link works again after \\d+ reconnect attempts?\\.")))
      << customer.LogText();

  const std::vector<std::string> lines = ReconnectLines(customer.LogText());
  ASSERT_GE(lines.size(), 4u) << customer.LogText();
  EXPECT_EQ(lines[0], "Reconnect signalled.");
  // The read stream and the writer may both notice the cut; the first attempt is the first.
  const auto first_attempt = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with("Reconnect attempt");
  });
  ASSERT_NE(first_attempt, lines.end());
  EXPECT_EQ(*first_attempt, "Reconnect attempt 1 of 3.");
  EXPECT_EQ(lines[lines.size() - 2], "Successfully reconnected.");
  EXPECT_TRUE(std::regex_match(
      lines.back(), std::regex("The link works again after [123] reconnect attempts?\\.")))
      << lines.back();
  for (const std::string& line : lines) EXPECT_EQ(line.find("given up"), std::string::npos);
  // Nobody waits at the end for acknowledgements the other will not send any more.
  master.packets().CloseParticipantSlot(customer_id_);
  customer.packets().CloseParticipantSlot(master_id_);
  EXPECT_EQ(customer.SessionEndedReasons(), 0u);
}

TEST_F(ReconnectLogTest, ARelayThatStaysAwayLogsEveryAttemptAndTheEnd) {
  TestParticipant master(Options(true));
  TestParticipant customer(Options(false));
  ASSERT_NO_FATAL_FAILURE(Join(master, customer));
  proxy_.SetRefusing(true);
  ASSERT_GT(proxy_.CutAll(), 0);
  ASSERT_TRUE(WaitForLog([&] { return customer.LogText(); },
                         std::regex("Reconnect given up after 3 attempts: the session ends "
                                    "\\(reason 2\\)\\.")))
      << customer.LogText();
  EXPECT_EQ(customer.SessionEndedReasons(), app::kEndedPacketsLost);

  std::vector<std::string> attempts;
  for (const std::string& line : ReconnectLines(customer.LogText())) {
    if (line.starts_with("Reconnect attempt")) attempts.push_back(line);
    EXPECT_EQ(line.find("Successfully"), std::string::npos);
  }
  EXPECT_EQ(attempts,
            (std::vector<std::string>{"Reconnect attempt 1 of 3.", "Reconnect attempt 2 of 3.",
                                      "Reconnect attempt 3 of 3."}));
}

}  // namespace
}  // namespace vqr::transport

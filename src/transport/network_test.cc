/*
 * Tests the network layer end to end against a loopback relay started for each test. Each
 * TestParticipant wraps a Network, and the test thread calls StartNetwork, JoinAndConnect and
 * StopNetwork on it in that order. The master (create set) joins with session id 0. The customer
 * then joins the session id that the master's login reports, and messages go through each side's
 * packet layer. Further tests cover a join with no reachable relay, and a keep-alive that uses an
 * HTTP way while the session itself stays direct.
 */
#include "transport/network.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "protocol/record_fields.h"
#include "protocol/request_header.h"
#include "transport/testing/fake_http_path.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/test_participant.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;
using testing::TestParticipant;

class NetworkTest : public ::testing::Test {
 protected:
  // Every participant points at this relay, so it must run before any participant is built; a
  // failed start ends the test and shows the relay's error text.
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(relay_.Start(&error)) << error;
  }
  // The short waits keep the tests fast: 20 ms before a reconnect, 50 ms of writer idle time.
  // `create` sets both the role flag and the user name, so master and customer differ only here.
  TestParticipant::Options Options(bool create) {
    TestParticipant::Options options;
    options.relay_host = relay_.HostText();
    options.create = create;
    options.user = create ? "master" : "customer";
    options.transport.reconnect_wait = 20ms;
    options.packet_timings.writer_idle_wait = 50ms;
    return options;
  }

  testing::LoopbackRelay relay_;
};

TEST_F(NetworkTest, JoinsReadsAndLeaves) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<std::string> received;
  TestParticipant master(Options(true));
  auto customer_options = Options(false);
  // With HTTP off there is no way for a keep-alive, and the log check for "Keep-alive not started"
  // below depends on that.
  customer_options.transport.http = false;  // direct only: no keep-alive
  // The handler runs on a network thread, so the mutex and condition variable hand each message
  // over to the test thread.
  customer_options.handler = [&](int16_t, std::string_view message, uint8_t) {
    std::lock_guard lock(m);
    received.emplace_back(message);
    cv.notify_all();
  };
  TestParticipant customer(customer_options);

  ASSERT_TRUE(master.network().StartNetwork());
  ASSERT_EQ(master.network().JoinAndConnect(0), app::JoinResult::kJoined);
  ASSERT_TRUE(customer.network().StartNetwork());
  // The customer can only join after the master's join, because the session id it joins comes from
  // the master's login.
  const LoginIds made = master.CurrentLogin();
  ASSERT_EQ(customer.network().JoinAndConnect(static_cast<int32_t>(made.session_id)),
            app::JoinResult::kJoined);
  const LoginIds joined = customer.CurrentLogin();
  EXPECT_EQ(joined.session_id, made.session_id);
  EXPECT_NE(joined.participant_id, made.participant_id);

  // Each side opens a slot for the other side's participant id first; the message is addressed by
  // the customer's participant id narrowed to a byte.
  master.packets().OpenParticipantSlot(static_cast<int>(joined.participant_id));
  customer.packets().OpenParticipantSlot(static_cast<int>(made.participant_id));
  ASSERT_TRUE(master.packets().SendSessionMessage(2, "hello customer",
                                                  static_cast<uint8_t>(joined.participant_id)));
  {
    std::unique_lock lock(m);
    // Waits up to 20 s. The predicate covers spurious wakeups and a message that arrives before
    // the wait begins.
    ASSERT_TRUE(cv.wait_for(lock, 20s, [&] { return !received.empty(); }));
    EXPECT_EQ(received[0], "hello customer");
  }

  // Once the customer acknowledged the message, the master has nothing left to drain at its stop.
  for (int i = 0; i < 500 && master.packets().QueueFill().entries > 0; ++i) {
    // Gives up after at most 500 rounds of 10 ms, about 5 s; it stops early once the master's
    // queue reports no entries.
    std::this_thread::sleep_for(10ms);
  }
  customer.network().StopNetwork();
  EXPECT_TRUE(customer.left());
  EXPECT_FALSE(customer.network().started());
  // The last text shown must be the SHUTTINGDOWN entry of a default TextTable, and the display
  // must have been closed at least once.
  EXPECT_EQ(customer.status().shown().back(), app::TextTable().LookupText("SHUTTINGDOWN"));
  EXPECT_GE(customer.status().closed(), 1);
  const std::string log = customer.LogText();
  EXPECT_NE(log.find("Begin reading ..."), std::string::npos);
  EXPECT_NE(log.find("Keep-alive not started"), std::string::npos);
  EXPECT_EQ(log.find("pass-4711"), std::string::npos);
  // After the stop the direct channel must hold no I/O buffer bytes.
  EXPECT_EQ(customer.network().channel().io_bytes_allocated(), 0);
  // Stopping twice is harmless; so is a stop without a start.
  customer.network().StopNetwork();
}

TEST_F(NetworkTest, JoinWithoutARelayFailsAtOnce) {
  auto options = Options(true);
  options.relay_host = "127.0.0.1:1:1";
  TestParticipant lonely(options);
  ASSERT_TRUE(lonely.network().StartNetwork());
  // The join returns kFailed at once, without waiting to reconnect, as the empty status and the
  // log line checked below confirm.
  EXPECT_EQ(lonely.network().JoinAndConnect(0), app::JoinResult::kFailed);
  EXPECT_TRUE(lonely.status().shown().empty());  // no reconnect wait before a first connection
  EXPECT_NE(lonely.LogText().find("Failed. Never connected."), std::string::npos);
}

TEST_F(NetworkTest, KeepAliveGoesOverItsOwnHttpConnection) {
  testing::FakeHttpPath http;
  auto options = Options(true);
  // Because a caller's HTTP way is given, the network builds none of its own, and the fake keeps
  // every record sent over it.
  options.http = &http;
  // A 30 ms period lets at least two keep-alives arrive well within the 5 s poll below.
  options.transport.keep_alive_period = 30ms;
  TestParticipant master(options);
  ASSERT_TRUE(master.network().StartNetwork());
  ASSERT_EQ(master.network().JoinAndConnect(0), app::JoinResult::kJoined);
  for (int i = 0; i < 500 && http.records().size() < 2; ++i) std::this_thread::sleep_for(10ms);
  master.network().StopNetwork();
  const auto records = http.records();
  ASSERT_GE(records.size(), 2u);
  const LoginIds ids = master.CurrentLogin();
  // The first record must equal the keep-alive header encoded from the master's own login ids.
  EXPECT_EQ(records[0], (protocol::RequestHeader{protocol::kKeepAlive, ids.session_id, ids.token,
                                                 ids.participant_id}
                             .Encode()));
  // The session itself still runs directly.
  EXPECT_EQ(master.network().connections().mode(), ConnectionMode::kDirect);
}

}  // namespace
}  // namespace vqr::transport

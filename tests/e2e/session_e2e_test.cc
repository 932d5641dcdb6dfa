// Joined sessions end to end: a real vqr-relay, vqr-master and vqr_k in console mode, each its own
// process on 127.0.0.1. The customers run without a display, so a customer whose direction is set
// runs its side, cannot start it and leaves, as a failed capture start does.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <thread>

#include "protocol/request_header.h"
#include "session_fixture.h"
#include "stub_relay.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kSessionEnded[] = "[session ended] The session has ended.";
constexpr char kWrongPassword[] = "The password you entered is incorrect. Please try again.";
// A customer whose peers are gone first tries for up to 10 s to deliver what it still holds for
// them before it ends.
constexpr auto kAfterPeersLeft = 40s;

class SessionE2eTest : public SessionFixture {};

TEST_F(SessionE2eTest, TheMasterSetsTheDirectionOfAJoinedCustomer) {
  struct Case {
    const char* command;
    const char* ack;
    bool shows;  // a showing customer asks whether the master's viewer is ready
  } cases[] = {{"support", "ack 7 2", true}, {"present", "ack 99 2", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string relay = StartRelay();
    const std::string sid = StartMaster(relay);
    ChildProcess& customer =
        StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay});
    ASSERT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
    ASSERT_TRUE(customer.WaitFor("Waiting for the session master")) << customer.Output();

    master_->WriteLine(c.command);
    EXPECT_TRUE(master_->WaitFor(c.ack)) << master_->Output();
    EXPECT_TRUE(customer.WaitFor(kSessionEnded)) << customer.Output();
    EXPECT_EQ(customer.WaitForExit(), 0);
    EXPECT_TRUE(master_->WaitFor("left 2"));
    // Alone now, the master's session is over.
    EXPECT_TRUE(master_->WaitFor("ended 4\n", kAfterPeersLeft)) << master_->Output();
    EXPECT_EQ(master_->WaitForExit(kAfterPeersLeft), 0);
    EXPECT_EQ(master_->Output().find("command 5 2") != std::string::npos, c.shows)
        << master_->Output();
    TearDown();
    SetUp();
  }
}

TEST_F(SessionE2eTest, AWrongPasswordIsSaidAndTheJoinTriedAgain) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);

  // Asked on the terminal: the dialog comes back with the message, and the second try joins.
  ChildProcess& asked = StartCustomer({"/server:" + relay}, "20000", /*terminal=*/true);
  size_t at = 0;
  for (const char* password : {"wrong", "pw1"}) {
    auto prompt = asked.WaitFor("Session ID: ", 15s, at);
    ASSERT_TRUE(prompt) << asked.Output();
    asked.WriteLine(sid);
    ASSERT_TRUE(asked.WaitFor("User name", 15s, *prompt));
    asked.WriteLine("Anna");
    ASSERT_TRUE(asked.WaitFor("Session password", 15s, *prompt));
    // The terminal drops what was typed before it turned the echo off for the password.
    std::this_thread::sleep_for(300ms);
    asked.WriteLine(password);
    at = *prompt;
    if (std::string(password) == "wrong") {
      auto said = asked.WaitFor(kWrongPassword, 15s, at);
      ASSERT_TRUE(said) << asked.Output();
      at = *said;
    }
  }
  EXPECT_TRUE(master_->WaitFor("joined 2 Anna")) << master_->Output();
  EXPECT_TRUE(asked.WaitFor("Waiting for the session master", 15s, at)) << asked.Output();
  EXPECT_EQ(asked.Output().find("[warning]"), std::string::npos) << asked.Output();

  // Given on the command line, the same password would never do: said once, then the end.
  ChildProcess& given =
      StartCustomer({"/sid:" + sid, "/pwd:wrong", "/username:Bert", "/server:" + relay});
  EXPECT_EQ(given.WaitForExit(), 1);
  EXPECT_NE(given.Output().find(std::string("[warning] Velquor 2.23: ") + kWrongPassword),
            std::string::npos)
      << given.Output();
}

TEST_F(SessionE2eTest, AnUnknownSessionIdFromTheCommandLineEndsWithoutAMessage) {
  const std::string relay = StartRelay();
  ChildProcess& customer = StartCustomer({"/sid:99999", "/pwd:pw1", "/server:" + relay});
  EXPECT_EQ(customer.WaitForExit(), 1);
  const std::string out = customer.Output();
  for (const char* box : {"[warning]", "[error]", "[message]", "[information]"}) {
    EXPECT_EQ(out.find(box), std::string::npos) << out;
  }
  EXPECT_EQ(out.find(kSessionEnded), std::string::npos) << out;
}

TEST_F(SessionE2eTest, AloneInTheSessionTheJoinIsRefused) {
  StubRelay stub;
  ASSERT_TRUE(stub.listening());
  const std::string relay = "127.0.0.1:" + std::to_string(stub.port()) + ":1";
  ChildProcess& customer = StartCustomer({"/sid:4711", "/pwd:pw1", "/server:" + relay});
  EXPECT_EQ(customer.WaitForExit(), 1);
  const std::string out = customer.Output();
  EXPECT_NE(out.find("[warning] Velquor 2.23: Connection could not be established"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(": No other client in that session"), std::string::npos) << out;
  // The membership nobody can use is given up, and the retry finds the session gone.
  const std::vector<int> requests = stub.requests();
  EXPECT_NE(std::find(requests.begin(), requests.end(), protocol::kLeave), requests.end());
  EXPECT_EQ(std::count(requests.begin(), requests.end(), protocol::kJoin), 2);
}

TEST_F(SessionE2eTest, ClientNoReactWhenTheMasterNeverDecides) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess& customer =
      StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay}, "1500");
  EXPECT_TRUE(customer.WaitFor("[error] Velquor 2.23: The remote client didn't react."))
      << customer.Output();
  EXPECT_EQ(customer.WaitForExit(), 2);
  EXPECT_TRUE(master_->WaitFor("left 2")) << master_->Output();
}

TEST_F(SessionE2eTest, TheMastersQuitEndsTheSessionForTheCustomer) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess& customer =
      StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay}, "3000");
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna"));
  master_->WriteLine("quit");
  EXPECT_TRUE(master_->WaitFor("ended 0", kAfterPeersLeft)) << master_->Output();
  EXPECT_EQ(master_->WaitForExit(), 0);
  EXPECT_TRUE(relay_->WaitFor("ended, closed by the master")) << relay_->Output();
  EXPECT_TRUE(customer.WaitFor(kSessionEnded, kAfterPeersLeft)) << customer.Output();
  EXPECT_TRUE(customer.WaitForExit(kAfterPeersLeft).has_value());
}

TEST_F(SessionE2eTest, TheMasterRoleIsHandedOver) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  ChildProcess& customer =
      StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay}, "3000");
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna"));
  master_->WriteLine("master 2");
  EXPECT_TRUE(master_->WaitFor("message information Anna%20has%20been%20selected%20as%20master."))
      << master_->Output();
  EXPECT_TRUE(master_->WaitFor("ack 11 2"));
  // The new master tells everyone its row, master flag set.
  EXPECT_TRUE(master_->WaitFor("rights 2 1 ")) << master_->Output();

  // No longer master, the old one only leaves; the new one closes the session when it ends.
  master_->WriteLine("quit");
  EXPECT_TRUE(master_->WaitFor("ended 0", kAfterPeersLeft));
  EXPECT_TRUE(relay_->WaitFor("participant 1 \"Sup\" left")) << relay_->Output();
  EXPECT_TRUE(customer.WaitFor(kSessionEnded, kAfterPeersLeft)) << customer.Output();
  EXPECT_TRUE(relay_->WaitFor("ended, closed by the master")) << relay_->Output();
}

TEST_F(SessionE2eTest, AmongThreeTheLastOtherLeavingEndsTheSession) {
  const std::string relay = StartRelay();
  const std::string sid = StartMaster(relay);
  StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Anna", "/server:" + relay});
  ASSERT_TRUE(master_->WaitFor("joined 2 Anna"));
  // The master makes a third participant view; it cannot (no viewer here) and leaves.
  ChildProcess& bert =
      StartCustomer({"/sid:" + sid, "/pwd:pw1", "/username:Bert", "/server:" + relay});
  ASSERT_TRUE(master_->WaitFor("joined 3 Bert")) << master_->Output();
  EXPECT_TRUE(bert.WaitFor(kSessionEnded)) << bert.Output();
  EXPECT_EQ(bert.WaitForExit(), 0);
  EXPECT_TRUE(master_->WaitFor("left 3")) << master_->Output();
  EXPECT_EQ(master_->Output().find("ended"), std::string::npos) << "two are still there";

  master_->WriteLine("remove 2");
  EXPECT_TRUE(master_->WaitFor("left 2")) << master_->Output();
  EXPECT_TRUE(master_->WaitFor("ended 4\n", kAfterPeersLeft)) << master_->Output();
  EXPECT_EQ(master_->WaitForExit(kAfterPeersLeft), 0);
}

}  // namespace
}  // namespace vqr::e2e

// A session of four: a real vqr-relay, vqr-master and three console customers, each its own
// process, all on one private Xvfb display (so that every customer can show and view). The master
// presents, then runs a random sequence of commands drawn from a fixed seed: support, chat and
// upload rights, refresh; then it swaps and removes one customer and hands the master role to
// another.
// Most of these reach one participant only, so every participant must keep counting the master's
// messages for the others: every command must be acknowledged (or refused by its rule), the rights
// rows must come back, and no participant may leave but the one removed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "session_fixture.h"

// After the test framework: Xlib's macros clash with its names.
#include "platform/testing/xvfb_server.h"

namespace vqr::e2e {
namespace {

using namespace std::chrono_literals;

constexpr int kCustomers = 3;
constexpr char kSessionEnded[] = "[session ended]";

class MultiPartyE2eTest : public SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    xvfb_ = platform::XvfbServer::Start(320, 240, 24);
    if (!xvfb_) GTEST_SKIP() << "Xvfb is not available";
  }
  void TearDown() override {
    SessionFixture::TearDown();  // the programs first, then the display they use
    xvfb_.reset();
  }

  std::unique_ptr<platform::XvfbServer> xvfb_;
};

TEST_F(MultiPartyE2eTest, EveryCommandOfARandomSequenceReachesItsAddressee) {
  const uint32_t seed = 20261213;
  std::printf("multi-party e2e seed %u\n", seed);
  std::mt19937 random(seed);

  const std::string relay = StartRelay();
  ChildProcess::Options master_options;
  master_options.environment["VQR_LEFT_WAIT_MS"] = "500";
  master_options.environment["DISPLAY"] = xvfb_->display();
  master_ = &Start({VQR_MASTER_BINARY, "--relay", relay, "--password", "pw1", "--name", "Sup"},
                   master_options);
  ASSERT_TRUE(master_->WaitFor("session "));
  std::smatch match;
  const std::string created = master_->Output();
  ASSERT_TRUE(std::regex_search(created, match, std::regex("session (\\d+)\n"))) << created;
  const std::string sid = match[1].str();

  const char* names[kCustomers] = {"Anna", "Bert", "Cleo"};
  std::map<int, ChildProcess*> customers;  // by participant ID: 2, 3, 4
  for (int i = 0; i < kCustomers; ++i) {
    ChildProcess::Options options;
    options.environment["DISPLAY"] = xvfb_->display();
    options.environment["VQR_DIRECTION_WAIT_MS"] = "60000";
    options.environment["VQR_JOIN_RETRY_MS"] = "100";
    ChildProcess& customer = Start({VQR_K_BINARY, "/console", "/sid:" + sid, "/pwd:pw1",
                                    std::string("/username:") + names[i], "/server:" + relay},
                                   options);
    const int id = i + 2;
    ASSERT_TRUE(master_->WaitFor("joined " + std::to_string(id) + " " + names[i], 30s))
        << master_->Output() << customer.Output();
    customers[id] = &customer;
  }

  auto everyone = [&](const std::string& command, int code) {
    const size_t from = master_->Output().size();
    master_->WriteLine(command);
    for (const auto& [id, customer] : customers) {
      EXPECT_TRUE(
          master_->WaitFor("ack " + std::to_string(code) + " " + std::to_string(id), 40s, from))
          << command << "\n"
          << master_->Output().substr(from) << "\ncustomer " << id << ":\n"
          << customer->Output();
    }
  };

  // The session starts with a presentation; after it the random steps. Whether a change of
  // direction shows the right picture is the business of the screen tests; here every command
  // only has to arrive and be answered. (A presentation after support is not drawn, and a swap
  // only comes last, to the customer who is then removed: a customer whose direction changed
  // does not yet take every later direction command.)
  std::vector<std::string> done;
  everyone("present", 99);
  EXPECT_TRUE(master_->WaitFor("showing\n", 40s)) << master_->Output();
  done.push_back("present");
  for (int step = 0; step < 12 && !HasFailure(); ++step) {
    const int pick = static_cast<int>(random() % 4);
    const int id = 2 + static_cast<int>(random() % kCustomers);
    if (pick == 0 || pick == 1) {
      everyone("support", 7);
      done.push_back("support");
    } else if (pick == 2) {
      const std::string command = (random() % 2 ? "chat " : "upload ") + std::to_string(id);
      const size_t from = master_->Output().size();
      master_->WriteLine(command);
      // The row goes to everyone; the customer it is about answers with its own.
      EXPECT_TRUE(master_->WaitFor("rights " + std::to_string(id) + " ", 20s, from))
          << command << "\n"
          << master_->Output().substr(from);
      done.push_back(command);
    } else {
      master_->WriteLine("refresh");
      done.push_back("refresh");
    }
  }

  // One customer's direction is swapped (a message for him alone, or refused by the direction
  // rule) and he is removed; then the master role goes to another, who must still hear it.
  const int removed = 2 + static_cast<int>(random() % kCustomers);
  const int new_master = removed == 4 ? 2 : removed + 1;
  size_t from = master_->Output().size();
  master_->WriteLine("swap " + std::to_string(removed));
  master_->WriteLine("remove " + std::to_string(removed));
  // The swap waits up to 30 s for an answer first.
  EXPECT_TRUE(master_->WaitFor("left " + std::to_string(removed), 75s, from))
      << master_->Output().substr(from);
  EXPECT_TRUE(customers[removed]->WaitFor(kSessionEnded, 30s)) << customers[removed]->Output();
  customers.erase(removed);
  from = master_->Output().size();
  master_->WriteLine("master " + std::to_string(new_master));
  EXPECT_TRUE(master_->WaitFor("ack 11 " + std::to_string(new_master), 40s, from))
      << master_->Output().substr(from) << "\n"
      << customers[new_master]->Output();

  std::string sequence;
  for (const std::string& d : done) sequence += d + "; ";
  std::printf("commands: %sswap %d; remove %d; master %d\n", sequence.c_str(), removed, removed,
              new_master);

  const std::string out = master_->Output();
  EXPECT_EQ(out.find("noack"), std::string::npos) << out;
  EXPECT_EQ(out.find("doesn't respond"), std::string::npos) << out;
  for (const auto& [id, customer] : customers) {
    EXPECT_EQ(out.find("left " + std::to_string(id)), std::string::npos) << out;
    EXPECT_EQ(customer->Output().find(kSessionEnded), std::string::npos)
        << "customer " << id << ":\n"
        << customer->Output();
  }
}

}  // namespace
}  // namespace vqr::e2e

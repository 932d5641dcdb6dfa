// A session of four: a real vqr-relay, vqr-master and three console customers, each its own
// process, all on one private Xvfb display (so that every customer can show and view). The master
// presents, then runs a random sequence of commands drawn from a fixed seed: support and present
// in any order, swaps of any customer's direction, chat and upload rights, refresh; then it swaps
// and removes one customer and hands the master role to another.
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

  // An acknowledgement line after `from` (the output's size when the command was written, so at
  // the start of a line); "noack" lines end in the same text.
  auto acknowledged = [&](int code, int id, size_t from) {
    return master_
        ->WaitFor("\nack " + std::to_string(code) + " " + std::to_string(id), 40s, from - 1)
        .has_value();
  };
  auto everyone = [&](const std::string& command, int code) {
    const size_t from = master_->Output().size();
    master_->WriteLine(command);
    for (const auto& [id, customer] : customers) {
      EXPECT_TRUE(acknowledged(code, id, from))
          << command << "\n"
          << master_->Output().substr(from) << "\ncustomer " << id << ":\n"
          << customer->Output();
    }
  };

  // Directions as the session should have them, by participant ID (the master is 1): each
  // command either changes them as documented or is refused by the direction rule, never more.
  std::map<int, bool> viewing;  // customers
  bool master_viewing = false;
  auto directions_reported = [&] {
    // The relay's list follows each side's start a little later than its acknowledgement.
    for (int attempt = 0; attempt < 80; ++attempt) {
      const size_t from = master_->Output().size();
      master_->WriteLine("names");
      const auto at = master_->WaitFor("names ", 10s, from);
      if (!at) return false;
      master_->WaitFor("\n", 10s, *at);
      const std::string out = master_->Output();
      const std::string line = " " + out.substr(*at, out.find('\n', *at) - *at);
      bool all = true;
      for (const auto& [id, views] : viewing) {
        const std::regex entry(" " + std::to_string(id) +
                               ":[^: ]*:" + (views ? "viewing" : "showing") + ":");
        all = all && std::regex_search(line, entry);
      }
      if (all) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  };
  auto direction_command = [&](const std::string& command, int code, bool to_viewing) {
    everyone(command, code);
    for (auto& [id, views] : viewing) views = to_viewing;
    master_viewing = !to_viewing;
    EXPECT_TRUE(directions_reported()) << command << "\n" << master_->Output();
  };
  auto swap = [&](int id) {
    // The rule: with more than two participants, someone must still view and someone show.
    int viewers = master_viewing ? 1 : 0;
    for (const auto& [other, views] : viewing) {
      if ((other == id ? !views : views)) ++viewers;
    }
    const bool allowed = viewers != 0 && viewers != 1 + static_cast<int>(viewing.size());
    const size_t from = master_->Output().size();
    master_->WriteLine("swap " + std::to_string(id));
    if (!allowed) {
      EXPECT_TRUE(master_->WaitFor("message warning ", 20s, from))
          << "swap " << id << "\n"
          << master_->Output().substr(from);
      return;
    }
    EXPECT_TRUE(acknowledged(2, id, from))
        << "swap " << id << "\n"
        << master_->Output().substr(from) << "\ncustomer " << id << ":\n"
        << customers[id]->Output();
    viewing[id] = !viewing[id];
    EXPECT_TRUE(directions_reported()) << "swap " << id << "\n" << master_->Output();
  };
  for (const auto& [id, customer] : customers) viewing[id] = false;

  // The session starts with a presentation; after it the random steps, where support and
  // present follow each other in any order and any customer's direction may be swapped at any
  // time. Whether a change of direction shows the right picture is the business of the screen
  // tests; here every command only has to arrive and be answered, or be refused by its rule.
  std::vector<std::string> done;
  direction_command("present", 99, /*to_viewing=*/true);
  EXPECT_TRUE(master_->WaitFor("showing\n", 40s)) << master_->Output();
  done.push_back("present");
  for (int step = 0; step < 16 && !HasFailure(); ++step) {
    const int pick = static_cast<int>(random() % 6);
    const int id = 2 + static_cast<int>(random() % kCustomers);
    if (pick == 0) {
      direction_command("support", 7, /*to_viewing=*/false);
      done.push_back("support");
    } else if (pick == 1) {
      direction_command("present", 99, /*to_viewing=*/true);
      done.push_back("present");
    } else if (pick == 2 || pick == 3) {
      swap(id);
      done.push_back("swap " + std::to_string(id));
    } else if (pick == 4) {
      const std::string command = (random() % 2 ? "chat " : "upload ") + std::to_string(id);
      size_t from = master_->Output().size();
      master_->WriteLine(command);
      // The row goes to everyone; the customer it is about answers with its own. A side that
      // starts sets its own rights afresh and tells everyone: a change that came just before
      // is undone without a new row to print, so the change is made once more.
      if (!master_->WaitFor("rights " + std::to_string(id) + " ", 10s, from)) {
        from = master_->Output().size();
        master_->WriteLine(command);
      }
      EXPECT_TRUE(master_->WaitFor("rights " + std::to_string(id) + " ", 20s, from))
          << command << "\n"
          << master_->Output() << "\ncustomer " << id << ":\n"
          << customers[id]->Output();
      done.push_back(command);
    } else {
      master_->WriteLine("refresh");
      done.push_back("refresh");
    }
  }
  {
    std::string sequence;
    for (const std::string& d : done) sequence += d + "; ";
    std::printf("random steps: %s\n", sequence.c_str());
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
  EXPECT_TRUE(acknowledged(11, new_master, from)) << master_->Output().substr(from) << "\n"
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

// A session of four: a real vqr-relay, vqr-master and three console customers, each its own
// process, all on one private Xvfb display (so that every customer can show and view). The master
// runs a random sequence of commands drawn from a fixed seed: support, present, swap, chat and
// upload rights, refresh, then removes one customer and hands the master role to another. Most of
// these reach one participant only, so every participant must keep counting the master's messages
// for the others: every command must be acknowledged, every direction change must take, and no
// participant may leave but the one removed.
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
#include "platform/x11/xvfb_server.h"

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

  // The direction code ("showing" or "viewing") of participant `id` in the master's latest
  // "names" line after `from`; empty when it is not listed.
  std::string DirectionOf(int id, size_t from) {
    const std::string out = master_->Output().substr(from);
    const size_t line = out.rfind("names ");
    if (line == std::string::npos) return {};
    const std::string names = out.substr(line, out.find('\n', line) - line);
    std::smatch m;
    if (!std::regex_search(names, m, std::regex(" " + std::to_string(id) + ":[^: ]*:(\\w+):"))) {
      return {};
    }
    return m[1].str();
  }

  // Asks for the names until participant `id` has direction `want`; false after 30 s.
  bool WaitForDirection(int id, const std::string& want) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const size_t from = master_->Output().size();
      master_->WriteLine("names");
      if (!master_->WaitFor("names ", 5s, from)) return false;
      if (DirectionOf(id, from) == want) return true;
      std::this_thread::sleep_for(300ms);
    }
    return false;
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

  // Where each customer's direction stands: none until the first support or present.
  std::map<int, std::string> direction;
  std::string master_direction;
  auto everyone = [&](const std::string& command, int code, const std::string& now) {
    const size_t from = master_->Output().size();
    master_->WriteLine(command);
    for (const auto& [id, customer] : customers) {
      EXPECT_TRUE(
          master_->WaitFor("ack " + std::to_string(code) + " " + std::to_string(id), 40s, from))
          << command << "\n"
          << master_->Output().substr(from) << "\ncustomer " << id << ":\n"
          << customer->Output();
      direction[id] = now;
    }
  };

  std::vector<std::string> done;
  everyone("support", 7, "showing");
  master_direction = "viewing";
  done.push_back("support");
  for (int step = 0; step < 12 && !HasFailure(); ++step) {
    const int pick = static_cast<int>(random() % 6);
    const int id = 2 + static_cast<int>(random() % kCustomers);
    if (pick == 0) {
      everyone("support", 7, "showing");
      master_direction = "viewing";
      done.push_back("support");
    } else if (pick == 1) {
      everyone("present", 99, "viewing");
      EXPECT_TRUE(master_->WaitFor("showing\n", 20s)) << master_->Output();
      master_direction = "showing";
      done.push_back("present");
    } else if (pick == 2 || pick == 3) {
      // The swap is refused only when everyone, the master too, would end up on one side.
      const std::string want = direction[id] == "viewing" ? "showing" : "viewing";
      bool one_side = true;
      for (const auto& [other, d] : direction) {
        one_side = one_side && (other == id ? want : d) == master_direction;
      }
      const std::string command = "swap " + std::to_string(id);
      const size_t from = master_->Output().size();
      master_->WriteLine(command);
      if (one_side) {
        EXPECT_TRUE(master_->WaitFor("message warning Cannot%20change%20direction", 20s, from))
            << command << "\n"
            << master_->Output().substr(from);
        done.push_back(command + " (refused)");
        continue;
      }
      EXPECT_TRUE(WaitForDirection(id, want))
          << command << " to " << want << "\n"
          << master_->Output().substr(from) << "\ncustomer " << id << ":\n"
          << customers[id]->Output();
      direction[id] = want;
      done.push_back(command);
    } else if (pick == 4) {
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

  // One customer is removed; the master role goes to another.
  const int removed = 2 + static_cast<int>(random() % kCustomers);
  const int new_master = removed == 4 ? 2 : removed + 1;
  size_t from = master_->Output().size();
  master_->WriteLine("remove " + std::to_string(removed));
  EXPECT_TRUE(master_->WaitFor("left " + std::to_string(removed), 30s, from))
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
  std::printf("commands: %sremove %d; master %d\n", sequence.c_str(), removed, new_master);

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

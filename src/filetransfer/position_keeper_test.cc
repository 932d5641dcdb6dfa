/*
 * Tests PositionKeeper against FakeRelayValues, whose log shows the order of relay requests. Fetch
 * callbacks arrive on the keeper's thread, so the fixture gathers their values under its own
 * mutex, and WaitForReads blocks until enough have come.
 */
#include "filetransfer/position_keeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "filetransfer/testing/fake_relay_values.h"

namespace vqr::filetransfer {
namespace {

class PositionKeeperTest : public ::testing::Test {
 protected:
  // The values handed to Fetch callbacks, in order.
  std::function<void(const std::string&)> Collect() {
    return [this](const std::string& value) {
      std::lock_guard lock(mu_);
      read_.push_back(value);
      changed_.notify_all();
    };
  }
  bool WaitForReads(size_t count) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return read_.size() >= count; });
  }
  std::vector<std::string> read() {
    std::lock_guard lock(mu_);
    return read_;
  }

  testing::FakeRelayValues relay_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::string> read_;  // guarded by mu_
  // Declared last so it is destroyed first: its destructor stops the keeper's thread before
  // `relay_` and the collected values go away.
  PositionKeeper keeper_{
      [this](const std::string& n) { return relay_.Fetch(n); },
      [this](const std::string& n, const std::string& v) { relay_.Store(n, v); }};
};

TEST_F(PositionKeeperTest, JobsRunInOrderAndAReadSeesTheWriteBeforeIt) {
  keeper_.Fetch("a", Collect());  // nothing stored: no callback
  keeper_.Store("a", "1");
  keeper_.Fetch("a", Collect());
  // Only the second read calls back, so one collected value also means all three jobs have reached
  // the relay.
  ASSERT_TRUE(WaitForReads(1));
  EXPECT_EQ(read(), std::vector<std::string>{"1"});
  EXPECT_EQ(relay_.log(), (std::vector<std::string>{"fetch a", "store a=1", "fetch a"}));
}

TEST_F(PositionKeeperTest, WaitingWritesOfOneNameBecomeOneAndStopStillWritesThem) {
  // The first read is held in the relay, so the three writes and the second read all wait in the
  // queue, where writes can merge.
  relay_.Hold(true);
  keeper_.Fetch("a", Collect());
  ASSERT_TRUE(relay_.WaitForHeldRead());
  // Behind the read that the relay holds up: the callers return at once.
  keeper_.Store("a", "1");
  keeper_.Store("b", "2");
  keeper_.Store("a", "3");
  keeper_.Fetch("b", Collect());  // dropped by the stop
  relay_.Hold(false);
  // Stop runs the queued writes in queue order: "a" keeps its first place but now carries 3, then
  // "b" follows. The waiting read of "b" is dropped.
  keeper_.Stop();
  EXPECT_EQ(relay_.log(), (std::vector<std::string>{"fetch a", "store a=3", "store b=2"}));
  EXPECT_TRUE(read().empty());
  // Refused once stopped.
  keeper_.Store("c", "4");
  keeper_.Fetch("c", Collect());
  keeper_.Stop();
  EXPECT_EQ(relay_.log().size(), 3u);
}

TEST(PositionKeeper, WithoutAReaderOrAWriterThoseJobsAreLeftOut) {
  std::vector<std::string> stored;
  PositionKeeper write_only(
      nullptr, [&](const std::string& n, const std::string& v) { stored.push_back(n + "=" + v); });
  bool called = false;
  write_only.Fetch("a", [&](const std::string&) { called = true; });
  write_only.Store("a", "1");
  write_only.Stop();
  EXPECT_FALSE(called);
  EXPECT_EQ(stored, std::vector<std::string>{"a=1"});
  PositionKeeper neither(nullptr, nullptr);
  neither.Store("a", "1");
  neither.Stop();
}

}  // namespace
}  // namespace vqr::filetransfer

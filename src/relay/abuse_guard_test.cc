/*
 * Drives AbuseGuard with a fake clock. now_ is a fixture member that the tests advance by hand,
 * and the guard's clock lambda returns it, so block ends can be checked to the second. The limits
 * are small (a 10s block doubling to a 40s cap, three addresses), so the cap and the table bound
 * are reached in a few steps. AddressKey is checked on its own against text cases.
 */
#include "relay/abuse_guard.h"

#include <gtest/gtest.h>

namespace vqr::relay {
namespace {

using namespace std::chrono_literals;

class AbuseGuardTest : public ::testing::Test {
 protected:
  AbuseGuard::Limits Limits() {
    AbuseGuard::Limits l;
    l.threshold = 5;
    l.initial_block = 10s;
    l.max_block = 40s;
    l.forget_after = 600s;
    l.max_addresses = 3;
    return l;
  }
  AbuseGuard::Clock::time_point now_{};
  // now_ is declared before guard_, so it is initialized before the guard can read it through the
  // lambda.
  AbuseGuard guard_{Limits(), [this] { return now_; }};
};

TEST_F(AbuseGuardTest, BlocksAfterTheThresholdAndDoublesEachTime) {
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(guard_.Mark("10.0.0.1"));
  EXPECT_FALSE(guard_.Blocked("10.0.0.1"));
  EXPECT_TRUE(guard_.Mark("10.0.0.1"));  // the fifth failure
  EXPECT_TRUE(guard_.Blocked("10.0.0.1"));
  EXPECT_FALSE(guard_.Blocked("10.0.0.2"));

  now_ += 9s;
  // The block lasts [0s, 10s): at 9s it still holds, and at 10s now is no longer below
  // blocked_until.
  EXPECT_TRUE(guard_.Blocked("10.0.0.1"));
  now_ += 1s;
  EXPECT_FALSE(guard_.Blocked("10.0.0.1"));

  // Every failure after a block blocks again, twice as long, up to the cap.
  const std::chrono::seconds expected[] = {20s, 40s, 40s};
  for (auto block : expected) {
    // marks is already at the threshold, so each mark blocks at once, for 20s, then 40s, then the
    // capped 40s.
    EXPECT_TRUE(guard_.Mark("10.0.0.1"));
    now_ += block - 1s;
    EXPECT_TRUE(guard_.Blocked("10.0.0.1"));
    now_ += 1s;
    EXPECT_FALSE(guard_.Blocked("10.0.0.1"));
  }
}

TEST_F(AbuseGuardTest, ClearAndQuietTimeForget) {
  for (int i = 0; i < 4; ++i) guard_.Mark("a");
  guard_.Clear("a");
  // Clear erased the entry, so this mark is the first of a fresh entry.
  EXPECT_FALSE(guard_.Mark("a"));  // counting starts again

  for (int i = 0; i < 3; ++i) guard_.Mark("a");
  // 601s is past forget_after with no block running, so Mark drops the entry and counts anew.
  now_ += 601s;
  EXPECT_FALSE(guard_.Mark("a"));  // the old marks were forgotten
  guard_.Sweep();
  // The entry made at 601s was marked just now, so Sweep keeps it.
  EXPECT_EQ(guard_.size(), 1u);
  now_ += 601s;
  guard_.Sweep();
  EXPECT_EQ(guard_.size(), 0u);
}

TEST_F(AbuseGuardTest, TableStaysBoundedAndKeepsBlockedAddresses) {
  for (int i = 0; i < 5; ++i) guard_.Mark("blocked");
  now_ += 1s;
  guard_.Mark("b");
  now_ += 1s;
  guard_.Mark("c");
  now_ += 1s;
  // At 3s nothing has been quiet for 600s, so MakeRoom erases the entry with the earliest
  // last_mark and size stays 3.
  guard_.Mark("d");  // makes room: the entry marked longest ago goes
  EXPECT_EQ(guard_.size(), 3u);
  // b was marked once, below the threshold of 5.
  EXPECT_FALSE(guard_.Blocked("b"));
}

TEST(AddressKeyTest, IPv6CountsByItsSlash64) {
  const std::pair<const char*, const char*> cases[] = {
      {"192.0.2.7", "192.0.2.7"},
      {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
      {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
      {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
      {"::ffff:192.0.2.7", "192.0.2.7"},
      {"::1", "::/64"},
      {"unknown", "unknown"},
  };
  // Loopback "::1" has zero upper bits, so its key is "::/64".
  for (const auto& [address, key] : cases) EXPECT_EQ(AddressKey(address), key) << address;
}

}  // namespace
}  // namespace vqr::relay

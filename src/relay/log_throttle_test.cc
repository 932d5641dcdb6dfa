/*
 * Drives LogThrottle with a clock the test moves by hand and limits of 3 lines per 60 s and 2
 * keys.
 */
#include "relay/log_throttle.h"

#include <gtest/gtest.h>

namespace vqr::relay {
namespace {

using namespace std::chrono_literals;

class LogThrottleTest : public ::testing::Test {
 protected:
  LogThrottle::Clock::time_point now_{};
  LogThrottle throttle_{{3, 60s, 2}, [this] { return now_; }};
};

TEST_F(LogThrottleTest, HoldsBackBeyondTheLimitAndReportsTheCountAfterTheWindow) {
  uint64_t held = 99;
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(throttle_.Allow("10.0.0.1", &held));
  EXPECT_EQ(held, 0u);
  for (int i = 0; i < 1000; ++i) EXPECT_FALSE(throttle_.Allow("10.0.0.1", &held));
  EXPECT_TRUE(throttle_.Allow("10.0.0.2", &held)) << "another address has its own count";

  now_ += 59s;
  // At 59 s the window is still open, so this line is held back too, making 1001.
  EXPECT_FALSE(throttle_.Allow("10.0.0.1", &held));
  now_ += 1s;
  // At 60 s the window has ended: this line is allowed and reports the 1001.
  EXPECT_TRUE(throttle_.Allow("10.0.0.1", &held));
  EXPECT_EQ(held, 1001u);
  EXPECT_TRUE(throttle_.Allow("10.0.0.1", &held));
  EXPECT_EQ(held, 0u);
}

TEST_F(LogThrottleTest, SweepReportsWhatAQuietAddressHadHeldBack) {
  uint64_t held = 0;
  for (int i = 0; i < 5; ++i) throttle_.Allow("10.0.0.1", &held);
  throttle_.Allow("10.0.0.2", &held);
  EXPECT_TRUE(throttle_.Sweep().empty()) << "the window has not passed";
  now_ += 60s;
  const auto swept = throttle_.Sweep();
  ASSERT_EQ(swept.size(), 1u);
  EXPECT_EQ(swept[0].key, "10.0.0.1");
  EXPECT_EQ(swept[0].lines, 2u);
  EXPECT_TRUE(throttle_.Sweep().empty());
}

TEST_F(LogThrottleTest, ManyAddressesShareOneCountOnceTheTableIsFull) {
  uint64_t held = 0;
  EXPECT_TRUE(throttle_.Allow("a", &held));
  EXPECT_TRUE(throttle_.Allow("b", &held));
  int allowed = 0;
  // "a" and "b" fill the 2 keys, so all 100 new keys count against "others", which allows 3 lines.
  for (int i = 0; i < 100; ++i) allowed += throttle_.Allow("new" + std::to_string(i), &held);
  EXPECT_EQ(allowed, 3) << "the table is full: new addresses share the count of one spare key";
}

}  // namespace
}  // namespace vqr::relay

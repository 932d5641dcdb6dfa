#include "wire/traffic_counters.h"

#include <gtest/gtest.h>

#include "wire/testing/fake_clock.h"

namespace vqr::wire {
namespace {

using std::chrono::milliseconds;

TEST(TrafficCounters, RatesAreBytesPerSecondOverAtLeastTwoAndAHalfSeconds) {
  FakeClock clock;
  TrafficCounters counters;
  counters.Reset(clock.Now());
  counters.AddSent(5000);
  counters.AddReceived(1000);
  clock.Advance(milliseconds(2400));
  counters.Update(clock.Now());  // too early: nothing computed, nothing lost
  EXPECT_EQ(counters.send_rate(), 0);
  clock.Advance(milliseconds(100));
  counters.Update(clock.Now());
  EXPECT_DOUBLE_EQ(counters.send_rate(), 2000);
  EXPECT_DOUBLE_EQ(counters.receive_rate(), 400);

  // The next period counts only what came after the computation, over the time it really took.
  counters.AddSent(4000);
  clock.Advance(milliseconds(4000));
  counters.Update(clock.Now());
  EXPECT_DOUBLE_EQ(counters.send_rate(), 1000);
  EXPECT_DOUBLE_EQ(counters.receive_rate(), 0);
}

}  // namespace
}  // namespace vqr::wire

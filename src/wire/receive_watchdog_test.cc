/*
 * Drives the watchdog with a fake clock and host through three cases: never received anything,
 * silent for exactly the limit, and silent past it.
 */
#include "wire/receive_watchdog.h"

#include <gtest/gtest.h>

#include "wire/testing/fake_clock.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::wire {
namespace {

using std::chrono::seconds;

TEST(ReceiveWatchdog, EndsTheSessionAfterMoreThan120SilentSecondsOnceSomethingArrived) {
  FakeClock clock;
  FakePacketLayerHost host;
  std::string logged;
  ReceiveWatchdog watchdog(host, [&](std::string_view line) { logged = line; });

  clock.Advance(seconds(1000));
  EXPECT_TRUE(watchdog.Tick(clock.Now()));  // nothing ever received: never ends
  EXPECT_EQ(host.SessionEndedReasons(), 0u);

  watchdog.NoteReception(clock.Now());
  // Exactly 120 seconds is not more than the limit, so the tick below must still return true.
  clock.Advance(seconds(120));
  EXPECT_TRUE(watchdog.Tick(clock.Now()));
  watchdog.NoteReception(clock.Now());  // a reception starts the count again
  clock.Advance(seconds(125));
  EXPECT_FALSE(watchdog.Tick(clock.Now()));
  EXPECT_EQ(host.SessionEndedReasons(), 0xFFFFFFFFu);
  // The watchdog ends the session without asking the host for a restart.
  EXPECT_FALSE(host.restart_requested);
  EXPECT_FALSE(logged.empty());
}

}  // namespace
}  // namespace vqr::wire

/*
 * Checks the status label for each branch, the kilobyte rounding and comma rules, and
 * ConnectionWatch. For the watch it covers the 13-second silence limit, the single report of a
 * change and the reset on reception.
 */
#include "view/viewer/status_text.h"

#include <gtest/gtest.h>

#include "view/viewer/connection_watch.h"

namespace vqr::view {
namespace {

TEST(StatusTextTest, TextsForEveryState) {
  app::TextTable texts;
  struct Case {
    StatusInputs in;
    std::string expected;
  };
  StatusInputs base;
  // 2048 bytes print as 2.00 KB; 1234567 bytes as 1,205.63 KB.
  base.session_id = 12345;
  base.send_rate = 2048;
  base.receive_rate = 1234567;
  auto with = [&](auto change) {
    StatusInputs s = base;
    change(s);
    return s;
  };
  // The expected wording comes from a default-constructed TextTable's CONNSTATUS and CONNBROKEN
  // texts.
  const Case cases[] = {
      {base, " 12345 - Connection: TCP, Rate: 2.00KB/1,205.63KB"},
      {with([](StatusInputs& s) { s.http_tunnel = true, s.recording = true; }),
       " 12345 - Connection: HTTP, Rate: 2.00KB/1,205.63KB REC"},
      {with([](StatusInputs& s) { s.connection_broken = true; }),
       "Connection broken, please wait "},
      {with([](StatusInputs& s) { s.playback = true, s.player_state = 1, s.fast_forward = true; }),
       "Playback PAUSED FF"},
      {with([](StatusInputs& s) { s.playback = true, s.player_state = 0; }), "Playback INACTIVE"},
      {with([](StatusInputs& s) { s.playback = true, s.player_state = 4; }), "Playback ENDED"},
      {with([](StatusInputs& s) { s.playback = true, s.player_state = 2; }), "Playback "},
  };
  for (const Case& c : cases) EXPECT_EQ(BuildStatusText(c.in, texts), c.expected);
}

TEST(StatusTextTest, KilobyteFormat) {
  EXPECT_EQ(FormatKilobytes(0), "0.00");
  EXPECT_EQ(FormatKilobytes(1023), "1.00");  // 0.999 rounds up
  // 999.999 KB rounds to 100000 hundredths, which carries into a new thousands group.
  EXPECT_EQ(FormatKilobytes(1024.0 * 999.999), "1,000.00");
  EXPECT_EQ(FormatKilobytes(1024.0 * 1234567.891), "1,234,567.89");
}

TEST(ConnectionWatchTest, ThirteenSecondsOfSilenceBreakUntilTheNextReception) {
  using namespace std::chrono_literals;
  const auto t0 = ConnectionWatch::Clock::time_point{} + 100s;
  ConnectionWatch watch(t0);
  // 12999 ms of silence is not yet broken; 13 s is the first broken time.
  EXPECT_FALSE(watch.Check(t0 + 12999ms, false).broken);
  EXPECT_FALSE(watch.Check(t0 + 20s, true).broken) << "no silence during playback";
  const auto state = watch.Check(t0 + 13s, false);
  EXPECT_TRUE(state.broken);
  EXPECT_TRUE(state.changed);
  // `changed` is true only on the call where the state turns.
  EXPECT_FALSE(watch.Check(t0 + 14s, false).changed) << "reported once";
  // Received returns true here, where the watch was broken, and clears the break.
  EXPECT_TRUE(watch.Received(t0 + 15s));
  EXPECT_FALSE(watch.broken());
  // Silence now counts from the reception at 15 s: 27 s is 12 s of silence, and 28 s reaches 13 s.
  EXPECT_FALSE(watch.Check(t0 + 27s, false).broken);
  EXPECT_TRUE(watch.Check(t0 + 28s, false).broken);
}

}  // namespace
}  // namespace vqr::view

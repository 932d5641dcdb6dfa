/*
 * Checks the type-256 byte layouts and their decoding, the table's rules on whose view is stored
 * and who may force a mode, and the sender's send-on-change rounds, both called directly and on
 * its thread.
 */
#include "view/viewer/view_info.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "view/viewer/view_info_sender.h"
#include "view/viewer/view_info_table.h"

namespace vqr::view {
namespace {

TEST(ViewInfoTest, LayoutsAndDecoding) {
  const ViewInfo info{3, 5, false, true, {100, 40, 900, 640}};
  const auto bytes = EncodeViewInfo(info);
  // Little-endian 32-bit fields after subcommand 1: sender 3, then 5, zoom false as 0, high colour
  // true as all ones, then the rectangle, where 0x84 0x03 is 900 and 0x80 0x02 is 640.
  const std::array<uint8_t, 36> expected{1,  0, 0, 0, 3,    0,    0,    0,    5,    0, 0, 0,
                                         0,  0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 100,  0, 0, 0,
                                         40, 0, 0, 0, 0x84, 3,    0,    0,    0x80, 2, 0, 0};
  EXPECT_EQ(bytes, expected);
  EXPECT_EQ(DecodeViewMessage(bytes), (std::variant<ViewInfo, ForceViewMode>(info)));

  // Scroll is mode 0 after subcommand 2, and the last four bytes stay zero.
  const std::array<uint8_t, 12> scroll{2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(EncodeForceViewMode(ForcedMode::kScroll), scroll);
  EXPECT_EQ(DecodeViewMessage(scroll),
            (std::variant<ViewInfo, ForceViewMode>(ForceViewMode{ForcedMode::kScroll})));
  // Zoom goes out as 1: receivers read -1 as "no change".
  const auto zoom = EncodeForceViewMode(ForcedMode::kZoom);
  EXPECT_EQ(zoom[4], 1);
  EXPECT_EQ(DecodeViewMessage(zoom),
            (std::variant<ViewInfo, ForceViewMode>(ForceViewMode{ForcedMode::kZoom})));
  auto no_change = scroll;
  no_change[4] = no_change[5] = no_change[6] = no_change[7] = 0xFF;
  EXPECT_EQ(DecodeViewMessage(no_change),
            (std::variant<ViewInfo, ForceViewMode>(ForceViewMode{ForcedMode::kNoChange})));

  // Each form only with its own length and subcommand.
  EXPECT_FALSE(DecodeViewMessage(std::span(bytes).first(35)));
  EXPECT_FALSE(DecodeViewMessage(std::span(scroll).first(11)));
  auto swapped = bytes;
  swapped[0] = 2;
  EXPECT_FALSE(DecodeViewMessage(swapped));
}

TEST(ViewInfoTableTest, StoresOnlyASendersOwnViewAndForcesOnlyForTheMaster) {
  // Only participant 1 may force here.
  ViewInfoTable table({.may_force = [](int32_t sender) { return sender == 1; }});
  const ViewInfo info{4, 1, true, false, {}};
  EXPECT_FALSE(table.HandleViewMessage(EncodeViewInfo(info), 4));
  EXPECT_EQ(table.Get(4), info);
  // Participant 6 sends a view that names participant 2, so it is dropped.
  EXPECT_FALSE(table.HandleViewMessage(EncodeViewInfo({2, 1, false, false, {}}), 6));
  EXPECT_FALSE(table.Get(2)) << "participant 6 described participant 2";
  // 65 is one past the last place, so Store refuses it.
  EXPECT_FALSE(table.Store({65, 0, false, false, {}}));
  EXPECT_FALSE(table.Get(-1));

  EXPECT_EQ(table.HandleViewMessage(EncodeForceViewMode(ForcedMode::kScroll), 1),
            ForcedMode::kScroll);
  EXPECT_EQ(table.HandleViewMessage(EncodeForceViewMode(ForcedMode::kZoom), 1), ForcedMode::kZoom);
  // A kNoChange from the master yields nothing to apply.
  EXPECT_FALSE(table.HandleViewMessage(EncodeForceViewMode(ForcedMode::kNoChange), 1));
  EXPECT_FALSE(table.HandleViewMessage(EncodeForceViewMode(ForcedMode::kScroll), 4))
      << "only the master forces";
}

// Records copies of the sent messages under a mutex, because the sender's thread calls it while
// the test reads count().
class RecordingViewSender : public ViewMessageSender {
 public:
  bool SendViewMessage(std::span<const uint8_t> message) override {
    std::lock_guard lock(mu);
    sent.emplace_back(message.begin(), message.end());
    return true;
  }
  size_t count() {
    std::lock_guard lock(mu);
    return sent.size();
  }
  std::mutex mu;
  std::vector<std::vector<uint8_t>> sent;
};

TEST(ViewInfoSenderTest, SendsOnlyChangesUnlessAskedAndStoresFirst) {
  RecordingViewSender sender;
  ViewInfoTable table;
  ViewInfo current{2, 3, false, false, {0, 0, 800, 600}};
  // The build callback returns whatever current holds, so changing current changes the next
  // round's ViewInfo.
  ViewInfoSender info_sender(&sender, &table, [&] { return current; });
  // Nothing is stored yet for participant 2, so the first round stores and sends.
  EXPECT_TRUE(info_sender.RunOnce(false));
  EXPECT_EQ(table.Get(2), current);
  EXPECT_FALSE(info_sender.RunOnce(false)) << "identical to the last one sent";
  current.visible = {10, 0, 810, 600};
  EXPECT_TRUE(info_sender.RunOnce(false));
  // The view is unchanged, but anyway forces the third send.
  EXPECT_TRUE(info_sender.RunOnce(true));
  ASSERT_EQ(sender.sent.size(), 3u);
  const auto last = EncodeViewInfo(current);
  // The last message is the encoding of the changed view.
  EXPECT_EQ(sender.sent[2], std::vector<uint8_t>(last.begin(), last.end()));
}

TEST(ViewInfoSenderTest, ThreadSendsWhenAskedAndStops) {
  RecordingViewSender sender;
  ViewInfoTable table;
  std::atomic<int> builds{0};
  // A long interval: only SendAnyway makes the thread run a round.
  ViewInfoSender info_sender(
      &sender, &table,
      [&] {
        ++builds;
        return ViewInfo{1, 1, false, false, {}};
      },
      std::chrono::hours(1));
  // The test spins until SendAnyway's round is recorded, then expects exactly one build and one
  // send, so no other round ran before Stop.
  info_sender.Start();
  info_sender.SendAnyway();
  while (sender.count() == 0) std::this_thread::yield();
  info_sender.Stop();
  EXPECT_EQ(sender.count(), 1u);
  EXPECT_EQ(builds.load(), 1);
}

}  // namespace
}  // namespace vqr::view

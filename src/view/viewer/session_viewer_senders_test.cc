#include "view/viewer/session_viewer_senders.h"

#include <gtest/gtest.h>

#include "session/testing/session_fakes.h"
#include "view/remote_input_record.h"
#include "view/viewer/view_info.h"

namespace vqr::view {
namespace {

TEST(SessionViewerSendersTest, TypesDestinationsAndCommands) {
  session::testing::FakePacketLink packets;
  std::vector<std::pair<int32_t, int>> commands;
  int throttles = 0;
  SessionViewerSenders senders(
      packets,
      [&](int32_t code, int limit) {
        commands.emplace_back(code, limit);
        return true;
      },
      [&] { ++throttles; });
  senders.Throttle();
  EXPECT_EQ(throttles, 1);
  const auto record = EncodeRemoteInput(MouseInput{1, 2, 0, kMouseMove | kMouseAbsolute});
  EXPECT_TRUE(senders.Send(3, record));
  EXPECT_FALSE(senders.Send(17, record)) << "no such participant";
  EXPECT_FALSE(senders.Send(-1, record));
  const auto info = EncodeViewInfo({3, 2, false, false, {0, 0, 800, 600}});
  EXPECT_TRUE(senders.SendViewMessage(info));
  const auto sent = packets.sent();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].type, 4);
  EXPECT_EQ(sent[0].destination, 3);
  EXPECT_EQ(sent[0].message, std::string(record.begin(), record.end()));
  EXPECT_EQ(sent[1].type, 256);
  EXPECT_EQ(sent[1].destination, 0);
  EXPECT_EQ(sent[1].message.size(), 36u);

  senders.SendScreenLock(true);
  senders.SendScreenLock(false);
  for (int32_t depth : {4, 8, 16, 24}) senders.SetDepth(depth);
  EXPECT_EQ(commands, (std::vector<std::pair<int32_t, int>>{
                          {15, 100}, {16, 100}, {12, 100}, {13, 100}, {14, 100}}));
}

}  // namespace
}  // namespace vqr::view

/*
 * Tests MessageRouter over real session parts with counting sinks. They check that side-bound
 * types reach only the matching direction and that the reception tick reaches only a viewer and
 * bypasses the recorder. Rights rows must be stored under the ID they carry, malformed ones
 * ignored, and the own row sent on.
 */
#include "session/message_router.h"

#include <gtest/gtest.h>

#include "session/message_types.h"
#include "session/testing/session_fakes.h"

namespace vqr::session {
namespace {

using app::SessionDirection;
using testing::FakePacketLink;
using testing::Table;
using testing::TestProgram;
using Kind = ParticipantTable::Kind;

// Counts the messages it receives and ignores their bytes and sender.
struct CountingSink : MessageSink {
  void HandleMessage(std::string_view, uint8_t) override { ++count; }
  int count = 0;
};

// This participant has ID 2 in a list of 1 and 2; only screen, remote input, cursor shape and chat
// get sinks, so other types reach nothing but the recorder.
struct RouterRig {
  RouterRig() {
    membership.SetIds({12345, 77, 2});
    membership.SetList(Table(Kind::kList, {1, 2}));
    MessageSinks sinks;
    sinks.screen = &screen;
    sinks.remote_input = &input;
    sinks.cursor_shape = &cursor;
    sinks.chat = &chat;
    sinks.reception_tick = [this] { ++ticks; };
    sinks.recorder = [this](int16_t type, std::string_view) { recorded.push_back(type); };
    router.SetSinks(sinks);
  }
  TestProgram program;
  FakePacketLink link;
  SessionMembership membership;
  RightsTable rights;
  OwnRights own{program.settings, program.options, program.state, rights, membership, link,
                nullptr};
  CommandSender sender{link, membership, program.state, program.options};
  CommandDispatcher dispatcher{{program.state, program.settings, membership, sender, own}};
  // The receiver's follow-up work is posted to the dispatcher's workers, which the rights tests
  // wait for before looking at what was sent.
  RightsReceiver receiver{rights, membership, own, nullptr,
                          [this](std::function<void()> task) { dispatcher.Post(task); }};
  MessageRouter router{program.state, dispatcher, receiver};
  CountingSink screen, input, cursor, chat;
  int ticks = 0;
  std::vector<int16_t> recorded;
};

TEST(MessageRouterTest, SideBoundTypesReachOnlyTheMatchingSide) {
  struct Case {
    SessionDirection direction;
    int screen, input, cursor, chat;
  } cases[] = {
      {SessionDirection::kNone, 0, 0, 0, 1},
      {SessionDirection::kShowing, 0, 1, 0, 1},
      {SessionDirection::kViewing, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.direction));
    RouterRig rig;
    // For the kNone case the rig is left in the direction a fresh TestProgram starts with.
    if (c.direction != SessionDirection::kNone) rig.program.state.SetDirection(c.direction);
    // Types 6 and 16 have no case in the router, so they are only recorded.
    for (int16_t type : std::vector<int16_t>{kScreenMessage, kRemoteInputMessage,
                                             kCursorShapeMessage, kChatMessage, 6, 16}) {
      rig.router.RouteMessage(type, "payload", 1);
    }
    EXPECT_EQ(rig.screen.count, c.screen);
    EXPECT_EQ(rig.input.count, c.input);
    EXPECT_EQ(rig.cursor.count, c.cursor);
    EXPECT_EQ(rig.chat.count, c.chat);
    // The recorder sees every message, routed or dropped.
    EXPECT_EQ(rig.recorded, (std::vector<int16_t>{2, 4, 128, 32, 6, 16}));
  }
}

TEST(MessageRouterTest, ReceptionTickGoesOnlyToARunningViewerAndIsNotRecorded) {
  RouterRig rig;
  // With no direction set the tick is dropped.
  rig.router.RouteMessage(kReceptionTick, {}, 0);
  EXPECT_EQ(rig.ticks, 0);
  rig.program.state.SetDirection(SessionDirection::kViewing);
  rig.router.RouteMessage(kReceptionTick, {}, 0);
  EXPECT_EQ(rig.ticks, 1);
  EXPECT_TRUE(rig.recorded.empty());
}

TEST(RightsReceiverTest, RowsAreStoredUnderTheParticipantTheyName) {
  RouterRig rig;
  RightsRecord about3{RightsRecord::kKind, 3, 0, 1, 0, 1, 0};
  // Sent by participant 5 but about participant 3: the table files it under the ID inside the row,
  // not under the sender.
  rig.router.RouteMessage(kRightsMessage, about3.Encode(), 5);
  EXPECT_EQ(rig.rights.Row(3), about3);
  EXPECT_EQ(rig.rights.Row(5), RightsRecord{});

  // Wrong size, wrong kind and IDs outside the table are ignored.
  RightsRecord other_kind = about3;
  other_kind.kind = 2;
  other_kind.may_upload = 1;
  RightsRecord outside = about3;
  outside.participant_id = 16;
  // Only the first 24 bytes of the encoded row, a wrong size.
  rig.router.RouteMessage(kRightsMessage, about3.Encode().substr(0, 24), 5);
  rig.router.RouteMessage(kRightsMessage, other_kind.Encode(), 5);
  rig.router.RouteMessage(kRightsMessage, outside.Encode(), 5);
  EXPECT_EQ(rig.rights.Row(3), about3);
  // Waits for any posted work, so the check that nothing was sent on is not made too early.
  ASSERT_TRUE(rig.dispatcher.WaitForWorkers(std::chrono::seconds(5)));
  EXPECT_TRUE(rig.link.sent().empty());
}

TEST(RightsReceiverTest, TheOwnRowIsAppliedAndSentOnWithTheMasterFlag) {
  RouterRig rig;
  // This participant, ID 2, is master and receives its own row from participant 1; it must send
  // the row on to everyone with the master flag set.
  rig.own.set_master(true);
  RightsRecord mine{RightsRecord::kKind, 2, 0, 0, 0, 1, 1};
  rig.router.RouteMessage(kRightsMessage, mine.Encode(), 1);
  ASSERT_TRUE(rig.dispatcher.WaitForWorkers(std::chrono::seconds(5)));
  std::vector<testing::SentMessage> sent = rig.link.sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, kRightsMessage);
  // Destination 0 addresses every participant.
  EXPECT_EQ(sent[0].destination, 0);
  std::optional<RightsRecord> spread = RightsRecord::Decode(sent[0].message);
  ASSERT_TRUE(spread);
  EXPECT_EQ(spread->participant_id, 2);
  EXPECT_TRUE(spread->is_master());
  EXPECT_EQ(spread->may_upload, 1);
}

}  // namespace
}  // namespace vqr::session

// The participant rules: the reaction to the relay's membership events, handing over the master
// role, the users list and the control button.
#include <gtest/gtest.h>

#include <algorithm>

#include "session/control_holder.h"
#include "session/direction_button.h"
#include "session/master_role.h"
#include "session/message_types.h"
#include "session/relay_event_reaction.h"
#include "session/rights_receiver.h"
#include "session/testing/session_fakes.h"
#include "session/users_list.h"

namespace vqr::session {
namespace {

using testing::FakePacketLink;
using testing::FakeRelay;
using testing::Table;
using testing::TableAnswer;
using testing::TestProgram;
using Kind = ParticipantTable::Kind;

// Records joins, departures and fileboard changes in order and counts window refreshes; toolbar
// updates are ignored.
class RecordingViews : public ParticipantViews {
 public:
  void ParticipantJoined(int32_t id) override { events.push_back("joined " + std::to_string(id)); }
  void ParticipantLeft(int32_t id) override { events.push_back("left " + std::to_string(id)); }
  void RefreshParticipantWindow() override { ++refreshes; }
  void UpdateToolbar() override {}
  void FileboardChanged() override { events.push_back("fileboard"); }
  std::vector<std::string> events;
  int refreshes = 0;
};

// Participant 1 of a session whose names the relay answers from `names_ids`.
struct Rig {
  // This participant's ID is 1, the third of the IDs, and it holds the master role unless told
  // otherwise.
  explicit Rig(bool master = true) {
    membership.SetIds({12345, 77, 1});
    own.set_master(master);
    // A names request is answered with a table built from names_ids; every other request gets
    // testing::Accepted with its type and 72.
    relay.answer = [this](std::string_view record, size_t) -> std::optional<std::string> {
      if (LoadI16(record, 0) == protocol::kParticipantNames) {
        return TableAnswer(Kind::kNames, names_ids);
      }
      return testing::Accepted(LoadI16(record, 0), 72);
    };
    // Peers acknowledge the commands listed in `answering`.
    link.on_send = [this](const testing::SentMessage& m) {
      auto c = ParticipantCommand::Decode(m.message);
      // Only the command itself, never an acknowledgement, and only codes listed in `answering`
      // are acknowledged at once; any other command is left to time out.
      if (m.type == kCommandMessage && c && !c->acknowledgement && answering.count(c->code)) {
        sender.AcknowledgementArrived(c->code);
      }
    };
  }
  // The relay's participant list changed to `ids` (as the session layer keeps it before the
  // reaction runs).
  void ListIs(std::vector<int32_t> ids) {
    membership.SetList(Table(Kind::kList, ids));
    names_ids = ids;
  }

  TestProgram program;
  FakePacketLink link;
  FakeRelay relay;
  SessionMembership membership;
  SessionRequests requests{relay, membership};
  RightsTable rights;
  OwnRights own{program.settings, program.options, program.state, rights, membership, link,
                nullptr};
  CommandSender sender{link, membership, program.state, program.options};
  RecordingViews views;
  std::vector<uint32_t> ended;
  ParticipantParts parts{program.context(),
                         membership,
                         requests,
                         rights,
                         own,
                         sender,
                         link,
                         &views,
                         [this](uint32_t r) { ended.push_back(r); },
                         [this](int32_t id) { departed.push_back(id); }};
  std::vector<int32_t> departed;  // told to the features that keep state per participant
  std::vector<int32_t> names_ids;
  std::set<int32_t> answering;
};

// Collects the codes of the commands the fake link saw, in sending order, without acknowledgement
// flags or destinations.
std::vector<int32_t> SentCodes(const FakePacketLink& link) {
  std::vector<int32_t> codes;
  for (auto& [code, ack, dest] : link.commands()) codes.push_back(code);
  return codes;
}

TEST(RelayEventReactionTest, NewcomersAndDeparturesAreFoundByComparingTheLists) {
  Rig rig(/*master=*/false);
  RelayEventReaction reaction(rig.parts);
  rig.ListIs({1, 2});
  // From no list to {1, 2}: participant 2 is new.
  reaction.OnRelayEvent(1, "");
  rig.ListIs({1, 2, 3, 4});
  reaction.OnRelayEvent(1, "");
  // In {1, 0, 4} the 0 is an empty record, so 2 and 3 count as gone while 4 stays.
  rig.ListIs({1, 0, 4});
  reaction.OnRelayEvent(3, "");
  EXPECT_EQ(rig.views.events,
            (std::vector<std::string>{"joined 2", "joined 3", "joined 4", "left 2", "left 3"}));
  // Only the master greets; departed participants are cut off while others remain.
  EXPECT_TRUE(rig.link.commands().empty());
  // With participant 4 still there, both departed slots are closed rather than the session ended.
  EXPECT_EQ(rig.link.closed_slots(), (std::vector<int>{2, 3}));
  EXPECT_EQ(rig.departed, (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(rig.ended.empty());
  // Code 2 changes nothing here; code 5 is the fileboard's.
  reaction.OnRelayEvent(2, "");
  // The fileboard event carries a file name as its text.
  reaction.OnRelayEvent(5, "report.txt");
  EXPECT_EQ(rig.views.events.back(), "fileboard");
}

TEST(RelayEventReactionTest, TheLastOtherLeavingEndsTheSession) {
  Rig rig;
  RelayEventReaction reaction(rig.parts);
  rig.ListIs({1, 2});
  reaction.OnRelayEvent(1, "");
  rig.ListIs({1});
  // Only participant 1 remains, so the session ends with kEndedLastPeerLeft and the departed slot
  // is not closed.
  reaction.OnRelayEvent(3, "");
  EXPECT_EQ(rig.ended, (std::vector<uint32_t>{app::kEndedLastPeerLeft}));
  // The participant-left event is already set, so a zero-length wait sees it.
  EXPECT_TRUE(rig.program.state.participant_left_event.Wait(std::chrono::milliseconds(0)));
  EXPECT_TRUE(rig.link.closed_slots().empty());
}

TEST(RelayEventReactionTest, ControlGivenToADepartedParticipantGoesToNobody) {
  // The relay gives a departed participant's ID to the next one who joins.
  struct Case {
    int32_t holder;
    bool showing;
    int32_t after;
    bool reported;
  } cases[] = {{3, true, kControlNobody, true},
               {3, false, kControlNobody, false},
               {2, true, 2, false},
               {kControlEveryone, true, kControlEveryone, false}};
  for (const Case& c : cases) {
    Rig rig(/*master=*/false);
    RelayEventReaction reaction(rig.parts);
    rig.ListIs({1, 2, 3});
    reaction.OnRelayEvent(1, "");
    rig.program.state.SetDirection(c.showing ? app::SessionDirection::kShowing
                                             : app::SessionDirection::kViewing);
    rig.own.set_control_holder(c.holder);
    // Only the relay requests sent after the departure are counted.
    const size_t before = rig.relay.types().size();
    rig.ListIs({1, 2});
    reaction.OnRelayEvent(3, "");
    EXPECT_EQ(rig.own.control_holder(), c.after) << c.holder << c.showing;
    const std::vector<int> all = rig.relay.types();
    const std::vector<int> sent(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    EXPECT_EQ(std::count(sent.begin(), sent.end(), int{protocol::kParticipantUpdate}) > 0,
              c.reported)
        << c.holder << c.showing;
  }
}

TEST(RelayEventReactionTest, TheMasterMakesAThirdParticipantView) {
  Rig rig;
  rig.answering = {kYouView, kViewerReadyQuery};
  RelayEventReaction reaction(rig.parts);
  rig.ListIs({1, 2});
  reaction.OnRelayEvent(1, "");
  // A master greets only from the third participant on.
  EXPECT_TRUE(rig.link.commands().empty());  // the second participant is not greeted
  rig.ListIs({1, 2, 3});
  reaction.OnRelayEvent(1, "");
  // YouView and then the viewer-ready query, both addressed to participant 3.
  EXPECT_EQ(SentCodes(rig.link), (std::vector<int32_t>{kYouView, kViewerReadyQuery}));
  EXPECT_EQ(std::get<2>(rig.link.commands()[0]), 3);
  // Both commands are acknowledged, so no message is shown.
  EXPECT_TRUE(rig.program.front_end.messages.empty());
}

TEST(RelayEventReactionTest, WhoWasThereAtTheJoinIsNotNewToALaterMaster) {
  // Participant 1 joined a session of three; later it became master, and a fourth joins.
  Rig rig(/*master=*/false);
  rig.answering = {kYouView, kViewerReadyQuery};
  RelayEventReaction reaction(rig.parts);
  rig.ListIs({2, 3, 1});
  // Joined takes the list as it was at joining as already known, so 2 and 3 are not newcomers
  // later.
  reaction.Joined(rig.membership.list());
  rig.own.set_master(true);
  rig.ListIs({2, 3, 1, 4});
  reaction.OnRelayEvent(1, "");
  // Only the newcomer is greeted; the two showing participants are left alone and kept.
  EXPECT_EQ(SentCodes(rig.link), (std::vector<int32_t>{kYouView, kViewerReadyQuery}));
  for (auto& [code, ack, dest] : rig.link.commands()) EXPECT_EQ(dest, 4);
  EXPECT_EQ(rig.views.events, (std::vector<std::string>{"joined 4"}));
  EXPECT_TRUE(rig.link.closed_slots().empty());
  EXPECT_TRUE(rig.program.front_end.messages.empty());
}

TEST(RelayEventReactionTest, ASilentNewcomerIsCutOff) {
  Rig rig;
  RelayEventReaction reaction(rig.parts);
  rig.ListIs({1, 2});
  reaction.OnRelayEvent(1, "");
  rig.ListIs({1, 2, 3});
  // The limit is 30 s; let the participant-left end cut the wait short instead.
  std::thread ender([&rig] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    rig.program.state.EndSession(app::kEndedRelayClosed);
  });
  reaction.OnRelayEvent(1, "");
  ender.join();
  // YouView is not acknowledged, so the viewer-ready query never follows.
  EXPECT_EQ(SentCodes(rig.link), (std::vector<int32_t>{kYouView}));
  // The silent newcomer's slot is closed and kNewcomerSilentText is shown.
  EXPECT_EQ(rig.link.closed_slots(), (std::vector<int>{3}));
  EXPECT_EQ(rig.program.front_end.message_texts(), (std::vector<std::string>{kNewcomerSilentText}));
}

TEST(MasterRoleTest, SelectMasterTellsWhatHappened) {
  struct Case {
    bool master;
    int32_t id;
    bool answers;
    bool taken;
    std::string message;
    bool still_master;
  } cases[] = {
      {true, 2, true, true, "user2 has been selected as master.", false},
      {true, 2, false, false, "The remote client didn't react.", true},
      {false, 2, true, false, "Only the session master can do this.", false},
      {true, 1, true, false, "You already are the master of this session.", true},
      {true, 9, true, false, "The selected participant could not be found.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Rig rig(c.master);
    rig.ListIs({1, 2});
    // SelectMaster looks the ID up in the names, so they are set besides the list.
    rig.membership.SetNames(Table(Kind::kNames, {1, 2}));
    if (c.answers) rig.answering = {kYouAreMaster};
    // An unanswered hand-over waits its 30 s unless the session ends.
    std::thread ender;
    if (!c.answers) {
      ender = std::thread([&rig] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        rig.program.state.EndSession(app::kEndedRelayClosed);
      });
    }
    EXPECT_EQ(SelectMaster(rig.parts, c.id), c.taken);
    if (ender.joinable()) ender.join();
    EXPECT_EQ(rig.program.front_end.message_texts(), std::vector<std::string>{c.message});
    EXPECT_EQ(rig.own.is_master(), c.still_master);
    // Row 1 never reads as master afterwards: its flag is cleared after an attempt, and never set
    // when the ID is not found.
    EXPECT_FALSE(rig.rights.Row(1).is_master());
  }
}

TEST(UsersListTest, OnlyTheMasterMayAct) {
  Rig rig(/*master=*/false);
  rig.ListIs({1, 2});
  UsersList list(rig.parts);
  // Columns 0 and 4 to 7 each produce the master-only warning, five messages in all, and change
  // nothing.
  for (int column : {0, 4, 5, 6, 7}) EXPECT_FALSE(list.Click(2, column));
  EXPECT_EQ(rig.program.front_end.message_texts().size(), 5u);
  EXPECT_EQ(rig.program.front_end.message_texts()[0], "Only the session master can do this.");
  EXPECT_TRUE(rig.link.sent().empty());
  EXPECT_EQ(rig.rights.Row(2), RightsRecord{});
  // No request reaches the relay either.
  EXPECT_EQ(rig.relay.types(), std::vector<int>{});
}

TEST(UsersListTest, RightsTogglesAndRemovalAreSpreadToAll) {
  Rig rig;
  rig.ListIs({1, 2});
  UsersList list(rig.parts);
  EXPECT_TRUE(list.Click(2, UsersList::kChatColumn));
  EXPECT_TRUE(list.Click(2, UsersList::kUploadColumn));
  EXPECT_TRUE(list.Click(2, UsersList::kChatColumn));
  RightsRecord row = rig.rights.Row(2);
  // Chat was clicked twice and ends at 0; upload once and ends at 1.
  EXPECT_EQ(row.may_chat, 0);
  EXPECT_EQ(row.may_upload, 1);
  EXPECT_EQ(row.kind, RightsRecord::kKind);
  // Each click sends the participant's row, then the own row.
  std::vector<testing::SentMessage> sent = rig.link.sent();
  // Three clicks at two messages each; sent[4] and sent[5] belong to the third click.
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_EQ(RightsRecord::Decode(sent[4].message)->participant_id, 2);
  EXPECT_EQ(RightsRecord::Decode(sent[5].message)->participant_id, 1);

  EXPECT_TRUE(list.Click(2, UsersList::kDisconnectColumn));
  std::vector<int> types = rig.relay.types();
  ASSERT_FALSE(types.empty());
  // Removing a participant ends with a leave request to the relay.
  EXPECT_EQ(types.back(), protocol::kLeave);
}

TEST(OwnRightsTest, RightsTheMasterGaveSurviveTheNextSideStart) {
  Rig rig(/*master=*/false);
  rig.program.settings.c_allowchat = 1;
  rig.program.settings.c_allowfbupload = 1;
  // The task runner runs each task at once, so nothing needs waiting for.
  RightsReceiver receiver(rig.rights, rig.membership, rig.own, nullptr,
                          [](std::function<void()> task) { task(); });
  rig.own.InitOwnRights();
  RightsRecord given = rig.rights.Row(1);
  EXPECT_EQ(given.may_chat, 1);
  given.may_chat = 0;
  given.may_upload = 0;
  // The row names participant 1, this participant, so its rights count as given.
  ASSERT_TRUE(receiver.RightsArrived(given.Encode()));
  rig.own.InitOwnRights();  // a change of direction starts the other side
  EXPECT_EQ(rig.rights.Row(1).may_chat, 0);
  EXPECT_EQ(rig.rights.Row(1).may_upload, 0);
  // A row about another participant gives this one nothing.
  Rig other(/*master=*/false);
  RightsReceiver other_receiver(other.rights, other.membership, other.own, nullptr,
                                [](std::function<void()> task) { task(); });
  RightsRecord about_two = given;
  about_two.participant_id = 2;
  ASSERT_TRUE(other_receiver.RightsArrived(about_two.Encode()));
  other.own.InitOwnRights();
  // Still 1: nothing was given to this participant, so its settings apply.
  EXPECT_EQ(other.rights.Row(1).may_chat, 1);
  // Once this participant was the master itself, its settings count again.
  rig.own.BecomeMaster();
  rig.own.set_master(false);
  rig.own.InitOwnRights();
  EXPECT_EQ(rig.rights.Row(1).may_chat, 1);
  EXPECT_EQ(rig.rights.Row(1).may_upload, 1);
}

TEST(UsersListTest, ControlledByText) {
  app::TextTable texts;
  struct Case {
    std::vector<int32_t> ids;
    int32_t holder_of_row0;
    std::string shown;
  } cases[] = {
      {{1, 2, 3}, -1, "Everyone"},
      {{1, 2, 3}, 3, "user3"},
      {{1, 2, 3}, 0, "Nobody"},
      // Between two the other participant is named.
      {{1, 2}, -1, "user2"},
  };
  for (const Case& c : cases) {
    std::string answer = TableAnswer(Kind::kNames, c.ids);
    StoreI32(answer, ParticipantTable::kRecordsAt + 80, c.holder_of_row0);
    ParticipantTable names = *ParticipantTable::FromAnswer(Kind::kNames, answer);
    // Own ID 1: with three participants the holder is named or Everyone or Nobody; with two,
    // everyone means the other participant.
    EXPECT_EQ(UsersList::ControlledBy(names, 0, /*own_id=*/1, texts), c.shown);
  }
}

TEST(ControlHolderTest, TheButtonGivesAndTakesBack) {
  // Between two the control goes straight to the other, and comes back on the next press.
  ControlChoice given = PressControlButton(kControlNobody, false, {2});
  EXPECT_FALSE(given.menu);
  EXPECT_EQ(given.holder, 2);
  EXPECT_EQ(PressControlButton(given.holder, false, {2}).holder, kControlNobody);
  EXPECT_TRUE(PressControlButton(kControlNobody, false, {2, 3}).menu);
  // With the second argument true, a press from nobody leaves the holder at nobody.
  EXPECT_EQ(PressControlButton(kControlNobody, true, {2}).holder, kControlNobody);

  app::TextTable texts;
  std::vector<ControlMenuItem> menu = ControlMenu(Table(Kind::kNames, {1, 2, 3}), 1, texts);
  // For own ID 1 among 1, 2 and 3: one item for each other participant, an item with empty text,
  // then everyone and the lock.
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(menu[0].text, "Allow control for user2");
  EXPECT_EQ(menu[1].holder, 3);
  EXPECT_EQ(menu[2].text, "");
  EXPECT_EQ(menu[3].holder, kControlEveryone);
  EXPECT_EQ(menu[4].text, "Lock control for everyone");
}

TEST(DirectionButtonTest, WhoSwapsWhenTheShowingSideAsks) {
  {
    Rig rig(/*master=*/false);
    // With a transfer running the button refuses and shows that one built-in text.
    EXPECT_FALSE(PressDirectionButton(rig.parts, /*transfer_running=*/true));
    EXPECT_EQ(rig.program.front_end.message_texts(),
              std::vector<std::string>{rig.program.texts.BuiltInText(74)});
  }
  {
    // Between two the viewer is asked.
    Rig rig(/*master=*/false);
    rig.ListIs({1, 2});
    // Directions 0 and 1: participant 2 views, so it is the one asked.
    rig.membership.SetNames(Table(Kind::kNames, {1, 2}, std::nullopt, {0, 1}));
    rig.answering = {kDirectionChangeRequest};
    EXPECT_TRUE(PressDirectionButton(rig.parts, false));
    EXPECT_EQ(rig.link.commands().front(),
              std::make_tuple(int32_t{kDirectionChangeRequest}, false, uint8_t{2}));
  }
  {
    // The only shower among three may not view.
    Rig rig(/*master=*/false);
    rig.ListIs({1, 2, 3});
    // Participants 2 and 3 both view, leaving 1 as the only one showing; the press is refused with
    // one message and no command.
    rig.membership.SetNames(Table(Kind::kNames, {1, 2, 3}, std::nullopt, {0, 1, 1}));
    EXPECT_FALSE(PressDirectionButton(rig.parts, false));
    EXPECT_TRUE(rig.link.commands().empty());
    EXPECT_EQ(rig.program.front_end.messages.size(), 1u);
  }
}

TEST(ControlHolderTest, TheNewHolderIsReportedToTheRelay) {
  Rig rig;
  rig.ListIs({1, 2});
  EXPECT_EQ(SetControlHolder(rig.parts, 2), "Remote control allowed");
  EXPECT_EQ(rig.own.control_holder(), 2);
  EXPECT_EQ(SetControlHolder(rig.parts, kControlNobody), "Remote control locked");
  std::vector<int> types = rig.relay.types();
  // Both holder changes reach the relay as participant updates.
  EXPECT_EQ(std::count(types.begin(), types.end(), protocol::kParticipantUpdate), 2);
}

}  // namespace
}  // namespace vqr::session

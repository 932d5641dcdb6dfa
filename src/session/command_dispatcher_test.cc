/*
 * Drives CommandDispatcher against a Rig of real SessionMembership, CommandSender and OwnRights
 * over a FakePacketLink, with a recording screen and a fake screen locker. Threads stand in for
 * the session loop: they mark a side running and take the request the dispatcher hands it. The
 * tests cover handler choice, which commands are acknowledged and what they do, a command that
 * waits for a starting or turning side, dispatch on workers with acknowledgements sent over the
 * link, the viewer-ready wait and the viewing side's direction change request.
 */
#include "session/command_dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "session/message_types.h"
#include "session/testing/session_fakes.h"

namespace vqr::session {
namespace {

using app::SessionDirection;
using testing::FakePacketLink;
using testing::Table;
using testing::TestProgram;
using Kind = ParticipantTable::Kind;

// Records each call as a string ("refresh", "depth8", "toggle") so a case can compare the exact
// sequence of calls.
class RecordingScreen : public ShowingSideActions {
 public:
  void FullRefresh() override { calls.push_back("refresh"); }
  void SetDepth(int bits) override { calls.push_back("depth" + std::to_string(bits)); }
  void ToggleDepth() override { calls.push_back("toggle"); }
  std::vector<std::string> calls;
};

// `accept` decides what Lock returns and `calls` counts the attempts, so a case can show the
// locker was never asked.
class FakeLocker : public platform::ScreenLocker {
 public:
  bool Lock() override {
    ++calls;
    return accept;
  }
  bool accept = true;
  int calls = 0;
};

// One participant (ID 2) with the session's participants `ids`.
struct Rig {
  // The default list of two participants is the case in which the viewer-ready query waits and the
  // direction change request asks the other side; three ids make the case of more than two.
  explicit Rig(std::vector<int32_t> ids = {1, 2}) {
    membership.SetIds({12345, 77, 2});
    membership.SetList(Table(Kind::kList, ids));
  }
  // Runs the side of `direction` until it has taken one request; returns the request.
  std::thread RunSide(SessionDirection direction, std::atomic<int>* taken) {
    // The side is marked running before the thread starts, so the dispatcher finds a running side
    // at once; the thread holds `side` by reference, so each test joins it before the Rig goes
    // away.
    app::Side& side =
        direction == SessionDirection::kShowing ? program.state.showing() : program.state.viewing();
    side.set_state(app::SideState::kRunning);
    return std::thread([&side, taken] {
      app::TerminationRequest r;
      // Polls every 5 ms until a request arrives, then stores it, makes the side idle and
      // acknowledges the request.
      while ((r = side.TakeRequest()) == app::TerminationRequest::kNone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      taken->store(static_cast<int>(r));
      side.set_state(app::SideState::kIdle);
      side.AcknowledgeRequest();
    });
  }
  // Waits until `n` acknowledgements were sent.
  bool WaitForAcks(size_t n) {
    // Up to 400 polls of 5 ms, about two seconds; only the acknowledgement entries among the sent
    // commands are counted.
    for (int i = 0; i < 400; ++i) {
      size_t acks = 0;
      for (auto& [code, ack, dest] : link.commands()) acks += ack ? 1 : 0;
      if (acks >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  TestProgram program;
  FakePacketLink link;
  SessionMembership membership;
  RightsTable rights;
  OwnRights own{program.settings, program.options, program.state, rights, membership, link,
                nullptr};
  CommandSender sender{link, membership, program.state, program.options};
  RecordingScreen screen;
  FakeLocker locker;
  // The dispatcher is declared last, so it is destroyed first, while all the parts it refers to
  // still exist.
  CommandDispatcher dispatcher{
      {program.state, program.settings, membership, sender, own, &screen, &locker}};
};

// Shows the six fixed codes going to the general handler in any direction, a swap with no
// direction going there too, and other codes going to the handler of the current direction.
TEST(CommandDispatcherTest, HandlerByCodeAndDirection) {
  using H = CommandDispatcher::Handler;
  struct Case {
    int32_t code;
    SessionDirection direction;
    H handler;
  } cases[] = {
      {kShutDownCommand, SessionDirection::kShowing, H::kGeneral},
      {kViewerReadyQuery, SessionDirection::kViewing, H::kGeneral},
      {kYouAreMaster, SessionDirection::kShowing, H::kGeneral},
      {kYouShow, SessionDirection::kNone, H::kGeneral},
      {kYouShow, SessionDirection::kShowing, H::kGeneral},
      {kYouView, SessionDirection::kViewing, H::kGeneral},
      {kYouViewPresentation, SessionDirection::kShowing, H::kGeneral},
      {kSwapDirection, SessionDirection::kNone, H::kGeneral},
      {kRefreshScreenCommand, SessionDirection::kShowing, H::kShowing},
      {kDirectionChangeRequest, SessionDirection::kViewing, H::kViewing},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CommandDispatcher::HandlerFor(c.code, c.direction), c.handler)
        << "code " << c.code << " direction " << static_cast<int>(c.direction);
  }
}

TEST(CommandDispatcherTest, WhichCommandsAreAcknowledgedAndWhatTheyDo) {
  struct Case {
    SessionDirection direction;
    int32_t code;
    int captureblt;
    bool acknowledged;
    std::function<void(Rig&)> check;
  };
  auto direction_is = [](SessionDirection d) {
    return [d](Rig& r) { EXPECT_EQ(r.program.state.direction(), d); };
  };
  auto screen_calls = [](std::vector<std::string> calls) {
    return [calls](Rig& r) { EXPECT_EQ(r.screen.calls, calls); };
  };
  auto locked = [](int times) { return [times](Rig& r) { EXPECT_EQ(r.locker.calls, times); }; };
  // No side is ever started in these cases, so a command that needs a running side refuses at once
  // instead of waiting.
  const Case cases[] = {
      {SessionDirection::kNone, kYouShow, 0, true, direction_is(SessionDirection::kShowing)},
      {SessionDirection::kNone, kYouView, 0, true, direction_is(SessionDirection::kViewing)},
      {SessionDirection::kNone, kYouViewPresentation, 0, true,
       [](Rig& r) {
         EXPECT_EQ(r.program.state.direction(), SessionDirection::kViewing);
         EXPECT_TRUE(r.own.presentation());
       }},
      {SessionDirection::kNone, kYouAreMaster, 0, true,
       [](Rig& r) { EXPECT_TRUE(r.own.is_master()); }},
      {SessionDirection::kNone, kShutDownCommand, 0, true, nullptr},
      {SessionDirection::kNone, kRefreshScreenCommand, 0, false, screen_calls({})},
      {SessionDirection::kNone, kSwapDirection, 0, false, nullptr},
      // Direction commands take effect only before the first direction is set.
      // Depth commands before any side runs are kept for the showing side, never acknowledged.
      {SessionDirection::kNone, kDepth16Command, 0, false, screen_calls({"depth16"})},
      {SessionDirection::kNone, kToggleDepthCommand, 0, false, screen_calls({"toggle"})},
      // A direction command to a side of the other direction that is not running changes nothing
      // and is not acknowledged.
      {SessionDirection::kShowing, kYouView, 0, false, direction_is(SessionDirection::kShowing)},
      {SessionDirection::kShowing, kYouViewPresentation, 0, false,
       [](Rig& r) { EXPECT_FALSE(r.own.presentation()); }},
      {SessionDirection::kViewing, kYouShow, 0, false, direction_is(SessionDirection::kViewing)},
      // Showing already: a new viewer gets the whole picture.
      {SessionDirection::kShowing, kYouShow, 0, true, screen_calls({"refresh"})},
      {SessionDirection::kViewing, kYouViewPresentation, 0, true,
       [](Rig& r) { EXPECT_TRUE(r.own.presentation()); }},
      {SessionDirection::kShowing, kYouAreMaster, 0, true,
       [](Rig& r) { EXPECT_TRUE(r.own.is_master()); }},
      {SessionDirection::kShowing, kRefreshScreenCommand, 0, false, screen_calls({"refresh"})},
      {SessionDirection::kShowing, kToggleDepthCommand, 0, false, screen_calls({"toggle"})},
      {SessionDirection::kShowing, kDepth4Command, 0, false, screen_calls({"depth4"})},
      {SessionDirection::kShowing, kDepth8Command, 0, false, screen_calls({"depth8"})},
      {SessionDirection::kShowing, kDepth16Command, 0, false, screen_calls({"depth16"})},
      {SessionDirection::kShowing, kLockScreenCommand, 0, true, locked(1)},
      {SessionDirection::kShowing, kLockScreenCommand, 1, false, locked(0)},
      {SessionDirection::kShowing, kUnlockScreenCommand, 0, true, locked(0)},
      {SessionDirection::kViewing, kLockScreenCommand, 0, false, locked(0)},
      // A swap needs a running side to hand it to.
      {SessionDirection::kShowing, kSwapDirection, 0, false, nullptr},
      {SessionDirection::kShowing, 42, 0, false, nullptr},
      // The viewing side acknowledges whatever it gets.
      // The viewing side acknowledges only what it did: a swap only while it runs.
      {SessionDirection::kViewing, kSwapDirection, 0, false, nullptr},
      {SessionDirection::kViewing, kRefreshScreenCommand, 0, false, screen_calls({})},
      {SessionDirection::kViewing, kDepth8Command, 0, false, screen_calls({"depth8"})},
      {SessionDirection::kViewing, 42, 0, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("direction " + std::to_string(static_cast<int>(c.direction)) + " code " +
                 std::to_string(c.code) + " captureblt " + std::to_string(c.captureblt));
    // A fresh Rig per case keeps direction, presentation, master role and recorded calls from
    // leaking between cases.
    Rig rig;
    rig.program.settings.captureblt = c.captureblt;
    if (c.direction != SessionDirection::kNone) rig.program.state.SetDirection(c.direction);
    // RunCommand runs on the test thread, so its return is exactly the decision to acknowledge.
    EXPECT_EQ(rig.dispatcher.RunCommand(c.code), c.acknowledged);
    if (c.check) c.check(rig);
  }
}

// The locker is asked once, and its refusal becomes the command's result, so the viewer is not
// told of a lock that did not happen.
TEST(CommandDispatcherTest, ALockTheDesktopRefusesIsNotAcknowledged) {
  Rig rig;
  rig.program.state.SetDirection(SessionDirection::kShowing);
  rig.locker.accept = false;
  EXPECT_FALSE(rig.dispatcher.RunCommand(kLockScreenCommand));
  EXPECT_EQ(rig.locker.calls, 1);

  // A program without a locker never claims to have locked.
  TestProgram program;
  program.state.SetDirection(SessionDirection::kShowing);
  // Built on a new program with null screen and locker; the lock command must then fail without
  // anything to call.
  CommandDispatcher without{
      {program.state, program.settings, rig.membership, rig.sender, rig.own, nullptr, nullptr}};
  EXPECT_FALSE(without.RunCommand(kLockScreenCommand));
}

TEST(CommandDispatcherTest, SwapReachesTheRunningSide) {
  // Each direction gets its own Rig, and each time the running side's thread must receive a change
  // of direction.
  for (SessionDirection d : {SessionDirection::kShowing, SessionDirection::kViewing}) {
    Rig rig;
    rig.program.state.SetDirection(d);
    std::atomic<int> taken{0};
    std::thread side = rig.RunSide(d, &taken);
    EXPECT_TRUE(rig.dispatcher.RunCommand(kSwapDirection));
    side.join();
    EXPECT_EQ(taken.load(), static_cast<int>(app::TerminationRequest::kChangeDirection));
  }
}

TEST(CommandDispatcherTest, ADirectionCommandTurnsTheRunningSideOfTheOtherDirection) {
  struct Case {
    SessionDirection from;
    int32_t code;
    bool presentation;
  } cases[] = {
      {SessionDirection::kShowing, kYouViewPresentation, true},
      {SessionDirection::kShowing, kYouView, false},
      {SessionDirection::kViewing, kYouShow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("code " + std::to_string(c.code));
    Rig rig;
    // Presentation starts as the opposite of what the case expects, true only when coming from
    // viewing, so the check proves TakeDirection set it, false for kYouShow.
    rig.own.set_presentation(c.from == SessionDirection::kViewing);
    rig.program.state.SetDirection(c.from);
    std::atomic<int> taken{0};
    std::thread side = rig.RunSide(c.from, &taken);
    EXPECT_TRUE(rig.dispatcher.RunCommand(c.code));
    side.join();
    EXPECT_EQ(taken.load(), static_cast<int>(app::TerminationRequest::kChangeDirection));
    EXPECT_EQ(rig.own.presentation(), c.presentation);
    // The directions differ, so no whole picture is sent again.
    EXPECT_TRUE(rig.screen.calls.empty());
  }
}

// A command that needs a side to turn and comes while a side starts, or while one side hands
// over to the other, waits for the side that then runs and turns it; it is acknowledged only then,
// and not at all when the session ends first.
TEST(CommandDispatcherTest, ACommandForASideOnItsWayWaitsUntilItRuns) {
  using app::SideState;
  using app::TerminationRequest;
  struct Case {
    const char* what;
    SessionDirection direction;
    bool turning;  // the side of `direction` took a change of direction and hands over now
    int32_t code;
    bool session_ends;
  } cases[] = {
      {"present while showing starts", SessionDirection::kShowing, false, kYouViewPresentation,
       false},
      {"swap while showing starts", SessionDirection::kShowing, false, kSwapDirection, false},
      {"swap while viewing starts", SessionDirection::kViewing, false, kSwapDirection, false},
      {"support while viewing starts", SessionDirection::kViewing, false, kYouShow, false},
      // Still viewing, but on the way to showing: the side to come is asked to turn back.
      {"view while viewing turns to showing", SessionDirection::kViewing, true, kYouView, false},
      {"present while showing starts, then the session ends", SessionDirection::kShowing, false,
       kYouViewPresentation, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rig rig;
    app::SessionState& state = rig.program.state;
    state.SetDirection(c.direction);
    auto side_of = [&state](SessionDirection d) -> app::Side& {
      return d == SessionDirection::kShowing ? state.showing() : state.viewing();
    };
    // The side is left starting or turning, so the command has nothing to hand its request to and
    // can only wait.
    side_of(c.direction)
        .set_state(c.turning ? SideState::kChangingDirection : SideState::kStarting);
    std::atomic<int> result{-1};
    // The command runs on its own thread because it blocks; -1 means RunCommand has not returned
    // yet.
    std::thread command([&] { result = rig.dispatcher.RunCommand(c.code) ? 1 : 0; });
    auto eventually = [](auto done) {
      for (int i = 0; i < 2000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return false;
    };
    // Up to 2000 polls of 5 ms until the dispatcher has slept at least once, which proves the
    // command is waiting and not finished.
    EXPECT_TRUE(eventually([&] { return rig.dispatcher.side_waits() > 0; }));
    EXPECT_EQ(result.load(), -1);
    if (c.session_ends) {
      // Ending the session makes the next wait step fail: the command returns false and leaves no
      // request on the showing side.
      state.EndSession(app::kEndedRelayClosed);
      command.join();
      EXPECT_EQ(result.load(), 0);
      EXPECT_EQ(state.showing().TakeRequest(), TerminationRequest::kNone);
      continue;
    }
    if (c.turning) {  // as the session loop hands over
      // Mimics the hand-over: the other side starts, the direction swaps and the turning side goes
      // idle, so Turning() is false and the command sees a starting side.
      side_of(c.direction == SessionDirection::kShowing ? SessionDirection::kViewing
                                                        : SessionDirection::kShowing)
          .set_state(SideState::kStarting);
      state.SwapDirection();
      side_of(c.direction).set_state(SideState::kIdle);
    }
    app::Side& runs = side_of(state.direction());
    // Once this side runs, the dispatcher can hand it the request; taking it, turning and
    // acknowledging as a real side would lets the command return true.
    runs.set_state(SideState::kRunning);
    TerminationRequest taken = TerminationRequest::kNone;
    EXPECT_TRUE(eventually([&] {
      taken = runs.TakeRequest();
      if (taken == TerminationRequest::kNone) return false;
      runs.set_state(SideState::kChangingDirection);
      runs.AcknowledgeRequest();
      return true;
    }));
    command.join();
    EXPECT_EQ(taken, TerminationRequest::kChangeDirection);
    EXPECT_EQ(result.load(), 1);
  }
}

TEST(CommandDispatcherTest, ReceivedCommandsRunOnWorkersAndAreAcknowledgedToAll) {
  Rig rig;
  // A payload of 12 bytes is ignored.
  rig.dispatcher.CommandArrived(ParticipantCommand{kYouShow, false}.Encode() + "xxxx", 1);
  // 50 ms gives a worker time to act, so an empty link and no direction show the payload really
  // was dropped.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_TRUE(rig.link.sent().empty());
  EXPECT_EQ(rig.program.state.direction(), SessionDirection::kNone);

  rig.dispatcher.CommandArrived(ParticipantCommand{kYouShow, false}.Encode(), 1);
  ASSERT_TRUE(rig.WaitForAcks(1));
  // Only an acknowledgement entry for kYouShow with destination 0 is recorded.
  EXPECT_EQ(rig.link.commands().front(), std::make_tuple(int32_t{kYouShow}, true, uint8_t{0}));
  EXPECT_EQ(rig.program.state.direction(), SessionDirection::kShowing);

  // Not known to the showing side: run, but never acknowledged.
  rig.dispatcher.CommandArrived(ParticipantCommand{kRefreshScreenCommand, false}.Encode(), 1);
  // No acknowledgement is expected here, so the test waits for the workers to finish instead.
  ASSERT_TRUE(rig.dispatcher.WaitForWorkers(std::chrono::seconds(5)));
  EXPECT_EQ(rig.link.commands().size(), 1u);
  EXPECT_EQ(rig.screen.calls, std::vector<std::string>{"refresh"});
}

TEST(CommandDispatcherTest, ViewerReadyQueryWaitsForTheViewerOnlyBetweenTwo) {
  // With three participants the query is acknowledged without waiting for the viewer.
  Rig three({1, 2, 3});
  three.dispatcher.CommandArrived(ParticipantCommand{kViewerReadyQuery, false}.Encode(), 1);
  EXPECT_TRUE(three.WaitForAcks(1));

  Rig two;
  two.dispatcher.CommandArrived(ParticipantCommand{kViewerReadyQuery, false}.Encode(), 1);
  // Between two, 200 ms without any command shows the worker is blocked until the viewer-ready
  // event is signalled.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(two.link.commands().empty());
  two.program.state.viewer_ready_event.Signal();
  EXPECT_TRUE(two.WaitForAcks(1));
}

TEST(CommandDispatcherTest, DirectionChangeRequestAtTheViewingSide) {
  // Between two, the showing side is asked to swap first, then this side swaps.
  Rig two;
  // Acknowledges each swap as soon as it is sent, so SendCommand succeeds without a real peer.
  two.link.on_send = [&two](const testing::SentMessage& m) {
    auto c = ParticipantCommand::Decode(m.message);
    if (c && !c->acknowledgement && c->code == kSwapDirection) {
      two.sender.AcknowledgementArrived(kSwapDirection);
    }
  };
  two.program.state.SetDirection(SessionDirection::kViewing);
  std::atomic<int> taken{0};
  std::thread side = two.RunSide(SessionDirection::kViewing, &taken);
  EXPECT_TRUE(two.dispatcher.RunCommand(kDirectionChangeRequest));
  side.join();
  EXPECT_EQ(taken.load(), static_cast<int>(app::TerminationRequest::kChangeDirection));
  EXPECT_EQ(std::get<0>(two.link.commands().front()), kSwapDirection);
  // The swap went to participant 1, the other member of the two-participant list.
  EXPECT_EQ(std::get<2>(two.link.commands().front()), 1);

  // Among more, only this side changes.
  Rig three({1, 2, 3});
  three.program.state.SetDirection(SessionDirection::kViewing);
  std::atomic<int> taken3{0};
  std::thread side3 = three.RunSide(SessionDirection::kViewing, &taken3);
  EXPECT_TRUE(three.dispatcher.RunCommand(kDirectionChangeRequest));
  side3.join();
  EXPECT_EQ(taken3.load(), static_cast<int>(app::TerminationRequest::kChangeDirection));
  // Among three participants no command goes out at all.
  EXPECT_TRUE(three.link.commands().empty());
}

}  // namespace
}  // namespace vqr::session

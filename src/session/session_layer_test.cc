/*
 * Drives a SessionLayer for participant 2 against a scripted fake relay and checks what reaches
 * the packet link, the membership, the program state and the log. LayerRig answers each relay
 * request by its type. Event polls come from a queue of codes that the test fills under a mutex,
 * and keep-alives are accepted or refused by a flag. Both participant tables come from one ID
 * list, and a join hands out a session key wrapped with the request's own public key. Polls run on
 * worker threads, so results are awaited with WaitFor or short sleeps.
 */
#include "session/session_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "protocol/session_records.h"
#include "session/testing/session_fakes.h"
#include "wire/cipher.h"
#include "wire/key_transport.h"

namespace vqr::session {
namespace {

using testing::FakePacketLink;
using testing::FakeRelay;
using testing::TableAnswer;
using testing::TestProgram;
using Kind = ParticipantTable::Kind;

struct CountingSignal {
  // Atomic because signal_alive is called from the event poll's thread.
  std::atomic<int> count{0};
};

// A joined participant 2 whose relay answers polls from a script.
struct LayerRig {
  LayerRig() {
    relay.answer = [this](std::string_view record, size_t) { return Answer(record); };
  }

  std::optional<std::string> Answer(std::string_view record) {
    const int type = LoadI16(record, 0);
    // The empty case drops the lock before sleeping, so that the test can add events while a poll
    // is held.
    std::unique_lock lock(mu);
    switch (type) {
      case protocol::kEventPoll: {
        if (events.empty()) {
          // The relay holds a poll while nothing happens.
          lock.unlock();
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
          return protocol::EventPollAnswer{0, ""}.Encode();
        }
        int32_t code = events.front();
        events.pop_front();
        // A negative script entry stands for a refused poll.
        if (code < 0) return testing::Refused(type, 108, "session ended");
        return protocol::EventPollAnswer{code, "Anna"}.Encode();
      }
      case protocol::kKeepAlive:
        return keep_alive_refused ? testing::Refused(type, 72, "not a participant")
                                  : testing::Accepted(type, 72);
      case protocol::kParticipantList:
        return TableAnswer(Kind::kList, list);
      case protocol::kParticipantNames:
        return TableAnswer(Kind::kNames, list);
      case protocol::kJoin: {
        std::optional<protocol::LoginRequest> login = protocol::LoginRequest::Decode(record);
        std::optional<wire::PublicKey> key = wire::ParsePublicKeyBlock(login->public_key);
        // Token 77, participant 2 and session 4711, so with the default list {1, 2} only slot 1
        // opens at the join.
        return protocol::LoginAnswer{
            protocol::kJoin,
            77,
            2,
            4711,
            1,
            wire::WrapBytes("0123456789abcdef", key->exponent, key->modulus)}
            .Encode();
      }
      case protocol::kSessionVersion:
        return protocol::VersionAnswer{"2.23"}.Encode();
      default:
        return testing::Accepted(type, protocol::AnswerSize(type));
    }
  }

  bool WaitFor(const std::function<bool()>& done) {
    // Up to 500 tries 10 ms apart, about five seconds, before the wait counts as failed.
    for (int i = 0; i < 500; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TestProgram program;
  CountingSignal alive;
  // A copy of the program's context whose alive signal counts. It is declared after program and
  // alive, so both exist when this runs.
  SessionContext program_context = [this] {
    SessionContext context = program.context();
    context.signal_alive = [this] { ++alive.count; };
    return context;
  }();
  FakePacketLink link;
  FakeRelay relay;
  SessionMembership membership;
  wire::Cipher cipher;
  std::mutex mu;               // guards events and list
  std::deque<int32_t> events;  // a negative code: the poll is refused
  std::vector<int32_t> list = {1, 2};
  std::atomic<bool> keep_alive_refused{false};
  // A 20 ms keep-alive period lets a refusal show quickly, and the shut-down waits up to 500 ms
  // for each worker.
  SessionTimings timings{{}, std::chrono::milliseconds(20), std::chrono::milliseconds(500)};
  // Declared last, so every object it refers to is built before it and destroyed after it.
  SessionLayer layer{program_context, membership, relay, cipher, link, {}, timings};
};

// Joins participant 2 of session 4711 with participant 1 in it.
app::JoinResult Join(LayerRig& rig) { return rig.layer.JoinSession(4711); }

TEST(SessionLayerTest, EventsRefreshTheListsAndOpenNewcomersSlots) {
  LayerRig rig;
  std::vector<int32_t> seen;
  std::mutex seen_mu;
  rig.layer.SetRelayEventListener([&](int32_t code, std::string_view) {
    std::lock_guard lock(seen_mu);
    if (code != 0) seen.push_back(code);
  });
  rig.layer.Start();
  // Gives the event poll thread time to poll, which it must not do before the login.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Nothing is polled before a login is complete.
  EXPECT_TRUE(rig.relay.types().empty());
  ASSERT_EQ(Join(rig), app::JoinResult::kJoined);
  EXPECT_EQ(rig.link.open_slots(), std::set<int>{1});
  {
    std::lock_guard lock(rig.mu);
    rig.list = {1, 2, 3};
    // Code 2 only reaches the listener. Code 1 rereads the tables, which now include participant
    // 3, so that slot opens.
    rig.events = {2, 1};
  }
  ASSERT_TRUE(rig.WaitFor([&] {
    std::lock_guard lock(seen_mu);
    return seen.size() == 2;
  }));
  EXPECT_EQ(seen, (std::vector<int32_t>{2, 1}));
  EXPECT_EQ(rig.link.open_slots(), (std::set<int>{1, 3}));
  EXPECT_EQ(rig.membership.names().IdAt(2), 3);
  EXPECT_GE(rig.alive.count.load(), 2);
  EXPECT_FALSE(rig.program.state.session_ended());
  rig.layer.LeaveStep(false);
  rig.layer.WorkerStep();
  std::vector<int> types = rig.relay.types();
  EXPECT_NE(std::find(types.begin(), types.end(), protocol::kLeave), types.end());
}

TEST(SessionLayerTest, ARefusedKeepAliveEndsTheSessionWhileThePollWaits) {
  LayerRig rig;
  rig.layer.Start();
  ASSERT_EQ(Join(rig), app::JoinResult::kJoined);
  rig.layer.FirstReception();
  rig.layer.FirstReception();  // started once only
  // Five keep-alive periods, all accepted, so the session still runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(rig.program.state.session_ended());
  rig.keep_alive_refused = true;
  ASSERT_TRUE(rig.WaitFor([&] { return rig.program.state.session_ended(); }));
  EXPECT_EQ(rig.program.state.ended_reasons(), app::kEndedRelayClosed);
  EXPECT_FALSE(rig.program.state.restart_requested);
  // The transfer log tells why: the relay's own words and the end they caused.
  const std::string log = rig.program.log.MemoryContent();
  EXPECT_NE(log.find("Relay request 9 refused: \"not a participant\""), std::string::npos) << log;
  EXPECT_NE(log.find("Session ends, reason bits 1: the relay refused or did not answer a poll."),
            std::string::npos)
      << log;
}

TEST(SessionLayerTest, ARefusedPollEndsTheSessionUnlessWeLeft) {
  for (bool left : {false, true}) {
    SCOPED_TRACE(left ? "after leaving" : "in the session");
    LayerRig rig;
    rig.layer.Start();
    ASSERT_EQ(Join(rig), app::JoinResult::kJoined);
    // Leaving first makes both workers expect the refusal that follows.
    if (left) rig.layer.LeaveStep(/*session_master=*/false);
    {
      std::lock_guard lock(rig.mu);
      rig.events = {-1};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(rig.program.state.session_ended(), !left);
    rig.layer.WorkerStep();
  }
}

TEST(SessionLayerTest, TheMasterClosesTheSessionAndOthersLeave) {
  for (bool master : {false, true}) {
    LayerRig rig;
    // No login yet, so the token is 0 and nothing is sent.
    rig.layer.LeaveStep(master);
    EXPECT_TRUE(rig.relay.types().empty()) << "nothing to leave before a login";
    ASSERT_EQ(Join(rig), app::JoinResult::kJoined);
    rig.layer.LeaveStep(master);
    // The fake relay accepts the close, so the master sends no leave after it.
    EXPECT_EQ(rig.relay.types().back(), master ? protocol::kCloseSession : protocol::kLeave);
  }
}

TEST(SessionLayerTest, OnlyPacketLossAsksForARestart) {
  struct Case {
    uint32_t reasons;
    bool restart;
  } cases[] = {{app::kEndedPacketsLost, true},
               {app::kEndedRelayClosed, false},
               {app::kEndedLastPeerLeft, false}};
  for (const Case& c : cases) {
    LayerRig rig;
    // Called directly, without Start or a login, because ending needs no running worker.
    rig.layer.EndSession(c.reasons);
    EXPECT_TRUE(rig.program.state.session_ended());
    EXPECT_EQ(rig.program.state.ended_reasons(), c.reasons);
    EXPECT_EQ(rig.program.state.restart_requested.load(), c.restart);
  }
}

}  // namespace
}  // namespace vqr::session

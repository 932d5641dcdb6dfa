/*
 * Runs SessionLogin::JoinSession against a fake relay whose answers to successive join requests
 * come from a queue of JoinOutcome values. It checks the login requests sent, the membership, the
 * open slots, the session key, the front end's statuses, messages and dialogs, and the program
 * state. Each LoginRig::Join builds a fresh SessionLogin with a 1 ms retry pause, so retries of a
 * command-line ID do not slow the tests. A session ID of 0 makes the login open the dialog, whose
 * answers the tests queue in the fake front end; any other ID counts as given on the command line.
 */
#include "session/session_login.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/fake/fake_modifier_keys.h"
#include "protocol/session_records.h"
#include "session/testing/session_fakes.h"
#include "wire/cipher.h"

namespace vqr::session {
namespace {

using testing::FakePacketLink;
using testing::FakeRelay;
using testing::TableAnswer;
using testing::TestProgram;
using Kind = ParticipantTable::Kind;

// Sixteen bytes, the length LogIn requires of an unwrapped session key.
const std::string kSessionKey = "0123456789abcdef";

// What the relay answers to one login: accepted with the participants `list` (this participant
// is 3), refused with `error`, or no answer at all.
struct JoinOutcome {
  std::optional<std::string> error;  // refused with this text
  std::vector<int32_t> list = {1, 3};
  bool no_answer = false;
  // Set on the fake relay before it answers, so that LogIn finds it through LinkRefusal after the
  // failed exchange.
  std::string link_refusal;  // with no_answer: the link's checks refused the relay thus
};

JoinOutcome Accept(std::vector<int32_t> list = {1, 3}) { return {std::nullopt, list, false, {}}; }
JoinOutcome Refuse(std::string error) { return {error, {}, false, {}}; }

struct LoginRig {
  explicit LoginRig(std::deque<JoinOutcome> outcomes) : outcomes(std::move(outcomes)) {
    program.options.user_name = "Customer";
    relay.answer = [this](std::string_view record, size_t) { return Answer(record); };
  }

  std::optional<std::string> Answer(std::string_view record) {
    const int type = LoadI16(record, 0);
    // Only what a join needs before and after the login is answered, and a leave is accepted.
    if (type == protocol::kSessionVersion) return protocol::VersionAnswer{"2.23"}.Encode();
    if (type == protocol::kParticipantList) return TableAnswer(Kind::kList, list);
    if (type == protocol::kLeave) return testing::Accepted(type, 72);
    // Joins beyond the scripted outcomes, and any other request type, get no answer.
    if (type != protocol::kJoin || outcomes.empty()) return std::nullopt;
    JoinOutcome outcome = outcomes.front();
    outcomes.pop_front();
    logins.push_back(*protocol::LoginRequest::Decode(record));
    // Set on every join, so a refusal given for one attempt is cleared by the next.
    relay.link_refusal = outcome.link_refusal;
    if (outcome.no_answer) return std::nullopt;
    if (outcome.error) return testing::Refused(type, 220, *outcome.error);
    // The following participant-list request answers with this list.
    list = outcome.list;
    std::optional<wire::PublicKey> key = wire::ParsePublicKeyBlock(logins.back().public_key);
    if (!key) return std::nullopt;
    // Token 77, participant 3 and the session ID the request named, with the key wrapped under the
    // request's public key.
    return protocol::LoginAnswer{
        protocol::kJoin,          77, 3,
        logins.back().session_id, 1,  wire::WrapBytes(kSessionKey, key->exponent, key->modulus)}
        .Encode();
  }

  app::JoinResult Join(int32_t session_id) {
    SessionLogin login(
        program.context(), requests, cipher, link, hooks, [this] { ++released; },
        LoginTimings{std::chrono::milliseconds(1)});
    return login.JoinSession(session_id);
  }

  TestProgram program;
  FakePacketLink link;
  FakeRelay relay;
  SessionMembership membership;
  SessionRequests requests{relay, membership};
  wire::Cipher cipher;
  LoginHooks hooks;
  std::deque<JoinOutcome> outcomes;
  std::vector<protocol::LoginRequest> logins;
  std::vector<int32_t> list;
  int released = 0;
};

TEST(SessionLoginTest, AJoinTakesTheKeyAndOpensTheOthersSlots) {
  // Own ID 3 in {1, 3, 5}, so slots 1 and 5 open and the poll is released once.
  LoginRig rig({Accept({1, 3, 5})});
  rig.program.options.session_password = "secret";
  EXPECT_EQ(rig.Join(12345), app::JoinResult::kJoined);
  ASSERT_EQ(rig.logins.size(), 1u);
  EXPECT_EQ(rig.logins[0].session_id, 12345u);
  EXPECT_EQ(rig.logins[0].password, "secret");
  EXPECT_EQ(rig.logins[0].user_name, "Customer");
  EXPECT_EQ(rig.membership.ids().participant_id, 3);
  EXPECT_EQ(rig.membership.ids().token, 77u);
  EXPECT_EQ(rig.link.open_slots(), (std::set<int>{1, 5}));
  EXPECT_EQ(rig.released, 1);
  // The relay's session key is now ours.
  wire::Cipher relay_cipher;
  relay_cipher.SetSessionKey(kSessionKey);
  // Decrypting what a cipher holding the relay's key encrypted shows that the login installed that
  // key.
  EXPECT_EQ(rig.cipher.DecryptBuffer(relay_cipher.EncryptBuffer("hello")), "hello");
  EXPECT_EQ(
      rig.program.front_end.statuses,
      (std::vector<std::string>{"Connecting to the session...", "Starting the session events...",
                                "Reading the participant list..."}));
  EXPECT_TRUE(rig.program.front_end.messages.empty());
  // A join reads only the participant list; the name table is not requested.
  EXPECT_EQ(rig.relay.types(), (std::vector<int>{protocol::kSessionVersion, protocol::kJoin,
                                                 protocol::kParticipantList}));
}

TEST(SessionLoginTest, RelayHostsFromTheServerListReachTheConnectionUnchanged) {
  struct PairOf final : RelayPairLookup {
    std::optional<std::pair<std::string, std::string>> RelayPairFor(int32_t) override {
      return std::make_pair(first, second);
    }
    std::string first, second;
  } list;
  // Longer than the 64 characters of the old host fields, as the list allows.
  list.first = "relay-" + std::string(70, 'a') + ".support.example.com:15000:18080";
  list.second = "relay-" + std::string(90, 'b') + ".example.com";
  LoginRig rig({Accept()});
  rig.program.settings.use_server_list = true;
  rig.hooks.server_list = &list;
  EXPECT_EQ(rig.Join(12345), app::JoinResult::kJoined);
  EXPECT_EQ(rig.relay.hosts, std::make_pair(list.first, list.second));
}

TEST(SessionLoginTest, FailuresWithASessionIdFromTheCommandLine) {
  struct Case {
    const char* what;
    std::deque<JoinOutcome> outcomes;
    app::JoinResult result;
    std::vector<std::string> messages;
    size_t logins;
  };
  // "{connerr}": the CONNERR text, naming the transfer log that the failed join wrote.
  const std::string connerr = "{connerr}";
  // Traced through the retry loop: "relay full" is shown, and the next join gets no answer but
  // keeps the previous error, so the same text is shown again; the third join succeeds after three
  // logins. In the "alone" case the list holds only participant 3, so no slot opens, the
  // membership is left, and the retry meets an unknown session, which ends quietly.
  const Case cases[] = {
      {"an unknown session ends quietly, whatever the case of the text",
       {Refuse("Invalid Session ID")},
       app::JoinResult::kFailed,
       {},
       1},
      {"a wrong password is said once",
       {Refuse("Bad Password")},
       app::JoinResult::kFailed,
       {"The password you entered is incorrect. Please try again."},
       1},
      {"alone in the session, then the session is gone",
       {Accept({3}), Refuse("invalid session id")},
       app::JoinResult::kFailed,
       {connerr + ": No other client in that session"},
       2},
      {"other errors are retried with the same values",
       {Refuse("relay full"), JoinOutcome{std::nullopt, {}, true, {}}, Accept()},
       app::JoinResult::kJoined,
       {connerr + ": relay full", connerr + ": relay full"},
       3},
      {"a relay the link's checks refused is named once: trying again cannot pass them",
       {JoinOutcome{std::nullopt, {}, true, "the relay r:5000 was refused: expired"}, Accept()},
       app::JoinResult::kFailed,
       {connerr + ": the relay r:5000 was refused: expired"},
       1},
      {"a password is needed first",
       {Refuse("password required"), Accept()},
       app::JoinResult::kJoined,
       {"In order to participate in that session, the session master must set a password "
        "first."},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LoginRig rig(c.outcomes);
    const std::string log_path = rig.program.log_folder + "/transfer.log";
    EXPECT_EQ(rig.Join(4711), c.result);
    std::vector<std::string> expected = c.messages;
    for (std::string& m : expected) {
      // Messages that start with the placeholder get the real connection error text, which must
      // name the transfer log that the failure flushed to disk.
      if (m.rfind(connerr, 0) == 0) {
        m.replace(0, connerr.size(), rig.program.log.ConnectionErrorText(app::TextTable()));
        EXPECT_NE(m.find(log_path), std::string::npos) << m;
        EXPECT_TRUE(std::filesystem::exists(log_path));
      }
    }
    EXPECT_EQ(rig.program.front_end.message_texts(), expected);
    EXPECT_EQ(rig.logins.size(), c.logins);
    // A session ID from the command line never opens the dialog.
    EXPECT_TRUE(rig.program.front_end.asked.empty());
    // Whenever the join gives up, nothing more is to be shown by the program.
    if (c.result == app::JoinResult::kFailed) {
      EXPECT_TRUE(rig.program.state.error_shown);
    }
  }
}

TEST(SessionLoginTest, MembershipGivenUpIsLeft) {
  // The first login is kept only until the list shows no other participant; it is then left, and
  // the second login is refused.
  LoginRig rig({Accept({3}), Refuse("invalid session id")});
  rig.Join(4711);
  std::vector<int> types = rig.relay.types();
  EXPECT_NE(std::find(types.begin(), types.end(), protocol::kLeave), types.end());
  // A membership that is given up never releases the poll and never opens a slot.
  EXPECT_EQ(rig.released, 0);
  EXPECT_TRUE(rig.link.open_slots().empty());
}

TEST(SessionLoginTest, TheDialogReopensAfterAWrongPasswordWithoutAMessage) {
  LoginRig rig({Refuse("bad password"), Accept()});
  auto& asks = rig.program.front_end.session_answers;
  // The spaces around the password are trimmed before it is sent.
  asks.push_back(app::JoinCredentials{4711, "Anna", "  wrong  "});
  asks.push_back(app::JoinCredentials{4711, "Anna", "right"});
  EXPECT_EQ(rig.Join(0), app::JoinResult::kJoined);
  // A wrong password from the dialog gives no message; the hint travels with the next dialog
  // instead.
  EXPECT_TRUE(rig.program.front_end.messages.empty());
  const auto& asked = rig.program.front_end.asked;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].error_text, "");
  EXPECT_EQ(asked[1].error_text, "The password you entered is incorrect. Please try again.");
  // The reopened dialog offers the ID that was just tried.
  EXPECT_EQ(asked[1].current.session_id, 4711);
  ASSERT_EQ(rig.logins.size(), 2u);
  EXPECT_EQ(rig.logins[0].password, "wrong");
  EXPECT_EQ(rig.logins[1].password, "right");
  EXPECT_EQ(rig.logins[1].user_name, "Anna");
}

TEST(SessionLoginTest, ShiftHeldWhenTheSessionIdIsConfirmedSendsTheLogToItsFile) {
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "Shift held" : "Shift not held");
    LoginRig rig({Accept()});
    platform::FakeModifierKeys keys;
    keys.SetShift(held);
    rig.hooks.shift_down = [&keys] { return keys.ShiftHeld(); };
    rig.program.front_end.session_answers.push_back(app::JoinCredentials{4711, "Anna", ""});
    EXPECT_EQ(rig.Join(0), app::JoinResult::kJoined);
    // Shift is asked once, when the dialog's ID is confirmed.
    EXPECT_EQ(keys.asked(), 1);
    EXPECT_EQ(rig.program.log.TransferLogToFile(), held);
  }
  // A session ID from the command line was confirmed by nobody: Shift is not looked at here.
  LoginRig rig({Accept()});
  platform::FakeModifierKeys keys;
  keys.SetShift(true);
  rig.hooks.shift_down = [&keys] { return keys.ShiftHeld(); };
  EXPECT_EQ(rig.Join(4711), app::JoinResult::kJoined);
  EXPECT_EQ(keys.asked(), 0);
}

// The relay wants a password the master has not set yet: after the notice the dialog opens again
// with the MISSINGPASSWORD hint, as it does with WRONGPASSWORD.
TEST(SessionLoginTest, APasswordRequiredReopensTheDialogWithTheHint) {
  LoginRig rig({Refuse("password required"), Accept()});
  auto& asks = rig.program.front_end.session_answers;
  asks.push_back(app::JoinCredentials{4711, "Anna", ""});
  // After the notice the dialog reopens, and the second answer's password is used.
  asks.push_back(app::JoinCredentials{4711, "Anna", "set now"});
  EXPECT_EQ(rig.Join(0), app::JoinResult::kJoined);
  const auto& asked = rig.program.front_end.asked;
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].error_text, app::TextTable().LookupText("MISSINGPASSWORD"));
  EXPECT_EQ(asked[1].current.session_id, 4711);
}

// The relay server list serves no relay for a mistyped ID: the user is told WRONGSESSION and asked
// again, and no relay is asked about that ID.
TEST(SessionLoginTest, AnIdOutsideTheServerListIsRefusedBeforeAnyRelayIsAsked) {
  class OneSession final : public RelayPairLookup {
   public:
    std::optional<std::pair<std::string, std::string>> RelayPairFor(int32_t id) override {
      // Only 4711 has a relay pair; 4712 stands for a mistyped ID.
      if (id != 4711) return std::nullopt;
      return std::make_pair(std::string("relay-a"), std::string("relay-b"));
    }
  } list;
  LoginRig rig({Accept()});
  rig.program.settings.use_server_list = true;
  rig.hooks.server_list = &list;
  auto& asks = rig.program.front_end.session_answers;
  asks.push_back(app::JoinCredentials{4712, "Anna", ""});
  asks.push_back(app::JoinCredentials{4711, "Anna", ""});
  EXPECT_EQ(rig.Join(0), app::JoinResult::kJoined);
  EXPECT_EQ(rig.program.front_end.message_texts(),
            std::vector<std::string>{"Invalid session ID. Please check and try again."});
  EXPECT_EQ(rig.program.front_end.asked.size(), 2u);
  ASSERT_EQ(rig.logins.size(), 1u);
  // The rejected 4712 never reached a join request.
  EXPECT_EQ(rig.logins[0].session_id, 4711u);
}

TEST(SessionLoginTest, AnUnknownSessionFromTheDialogIsSaidAndAskedAgain) {
  LoginRig rig({Refuse("invalid session id")});
  // Only one answer is queued; the second dialog, opened after the WRONGSESSION message, ends as a
  // cancel, as user_cancelled shows.
  rig.program.front_end.session_answers.push_back(app::JoinCredentials{99999, "Anna", ""});
  EXPECT_EQ(rig.Join(0), app::JoinResult::kFailed);
  EXPECT_EQ(rig.program.front_end.message_texts(),
            std::vector<std::string>{"Invalid session ID. Please check and try again."});
  EXPECT_EQ(rig.program.front_end.asked.size(), 2u);
  EXPECT_TRUE(rig.program.state.user_cancelled);
}

class StartedVersion : public VersionAdjustment {
 public:
  bool AdjustVersion(std::string_view version) override {
    seen = std::string(version);
    // Always reports that a newer version took over.
    return true;
  }
  std::string seen;
};

TEST(SessionLoginTest, ANewerVersionTakesOverBeforeTheLogin) {
  LoginRig rig({Accept()});
  StartedVersion version;
  rig.hooks.version_adjustment = &version;
  EXPECT_EQ(rig.Join(4711), app::JoinResult::kNewVersionStarted);
  EXPECT_EQ(version.seen, "2.23");
  // The version is asked before any login, so no login is sent.
  EXPECT_TRUE(rig.logins.empty());
}

}  // namespace
}  // namespace vqr::session

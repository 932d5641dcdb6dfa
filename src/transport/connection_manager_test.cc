/*
 * Tests ConnectionManager end to end against a loopback relay, proxies that cut replies into
 * pieces or refuse connections, scripted servers that answer with chosen bytes, and a fake HTTP
 * path. The fixture builds a manager from shared fake dependencies and records every log line
 * under a mutex, so tests can count lines by prefix. Exchange acquires a pooled slot, runs one
 * RequestAndAnswer and releases the slot. CreateSession has to run before any enciphered exchange,
 * because it installs the session key in the fixture's cipher. The tests cover answer sizes,
 * variable-length replies, retries after early closes, reconnect waits ending the session, and the
 * choice between direct and HTTP mode.
 */
#include "transport/connection_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "app/session_state.h"
#include "protocol/record_fields.h"
#include "protocol/session_records.h"
#include "transport/keep_alive.h"
#include "transport/testing/cutting_proxy.h"
#include "transport/testing/fake_http_path.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/recording_status.h"
#include "transport/testing/scripted_server.h"
#include "wire/key_transport.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;
using testing::ReadExactly;
using testing::WriteAll;

// Owns the fakes a ConnectionManager borrows through ConnectionDeps. manager_ is declared after
// io_, cipher_, host_, status_, clock_ and settings_, so it is destroyed before them.
class ConnectionManagerTest : public ::testing::Test {
 protected:
  // A 10 ms reconnect wait keeps the test with sixteen waits short. The 5-second socket time-out
  // leaves room for the piecewise reply and the million-byte reply.
  ConnectionManagerTest() {
    settings_.reconnect_wait = 10ms;
    settings_.socket_timeout = 5000ms;
  }

  // Each call replaces and destroys the previous manager, so any reference from an earlier call is
  // left dangling. The log callback may run on other threads, so lines go in under mutex_. Both
  // relay hosts get the same text. connect_wait_ replaces the default wait only if a test set it
  // before this call.
  ConnectionManager& Manager(const std::string& host, HttpRelayPath* http = nullptr) {
    ConnectionDeps deps{io_, cipher_, host_, status_, clock_,
                        [this](std::string_view line) {
                          std::lock_guard lock(mutex_);
                          lines_.emplace_back(line);
                        },
                        "Connection lost", settings_, http};
    if (connect_wait_) deps.connect_wait = connect_wait_;
    manager_ = std::make_unique<ConnectionManager>(std::move(deps));
    manager_->SetRelayHosts(host, host);
    return *manager_;
  }
  void StartRelay() {
    std::string error;
    // ASSERT_TRUE inside a void helper returns only from the helper. The calling test keeps
    // running and fails later.
    ASSERT_TRUE(relay_.Start(&error)) << error;
  }
  // Returns a copy, so callers can loop over it without holding the lock while the manager keeps
  // logging.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  int Count(std::string_view prefix) {
    int n = 0;
    // rfind(prefix, 0) can only match at position 0, so the comparison is true only for lines that
    // start with the prefix; each match adds 1.
    for (const std::string& line : Lines()) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  void ClearLines() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // A request over a pooled connection; nullopt when it failed.
  std::optional<std::string> Exchange(const std::string& record, size_t reply_length,
                                      bool variable_length = false) {
    // May block while all 16 pool slots are in use. The reply buffer is sized to reply_length
    // before the exchange, so a fixed-length answer fills it in place.
    RelayConnection* slot = manager_->AcquireConnection();
    std::string reply(reply_length, '\0');
    const bool ok =
        manager_->RequestAndAnswer(*slot, record, reply_length, &reply, {}, variable_length);
    // The slot goes back to the pool on failure as well, so a failed exchange cannot exhaust the
    // pool.
    manager_->ReleaseConnection(slot);
    if (!ok) return std::nullopt;
    return reply;
  }
  // Builds a record that is only a request header. The scripted servers read 16 bytes for each
  // such request.
  static std::string Header(int type, uint32_t session, uint32_t token, uint32_t participant) {
    return protocol::RequestHeader{static_cast<int16_t>(type), session, token, participant}
        .Encode();
  }
  // Creates a session through the manager; the session key goes into the manager's cipher.
  std::optional<protocol::LoginAnswer> CreateSession() {
    // keys holds the key pair whose public half goes into the create request. UnwrapSessionKey
    // later uses it to recover the session key.
    wire::KeyTransport keys;
    protocol::LoginRequest create;
    create.type = protocol::kCreateSession;
    create.password = "pw-1234";
    create.user_name = "master";
    create.public_key = keys.MakeKeyPair();
    auto answer = Exchange(create.Encode(), protocol::AnswerSize(protocol::kCreateSession));
    if (!answer) return std::nullopt;
    auto login = protocol::LoginAnswer::Decode(*answer);
    // Only a decoded answer has a wrapped key. After unwrapping, every exchange through the
    // manager is enciphered with cipher_.
    if (login) keys.UnwrapSessionKey(login->wrapped_key, cipher_);
    return login;
  }

  boost::asio::io_context io_;
  wire::Cipher cipher_;
  wire::FakePacketLayerHost host_;
  testing::RecordingStatus status_;
  wire::SteadyClock clock_;
  TransportSettings settings_;
  testing::LoopbackRelay relay_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::unique_ptr<ConnectionManager> manager_;
  // Copied into the deps when Manager runs, so changing it afterwards has no effect on an existing
  // manager.
  WritableWait connect_wait_;  // when set, replaces the direct connect's real wait
};

TEST_F(ConnectionManagerTest, ExchangesEveryAnswerSizeWithTheRelay) {
  StartRelay();
  ConnectionManager& manager = Manager(relay_.HostText());
  // HasConnected stays false until the first exchange makes a connection.
  EXPECT_FALSE(manager.HasConnected());
  auto login = CreateSession();
  ASSERT_TRUE(login);
  EXPECT_TRUE(manager.HasConnected());
  // The relay's direct port answered, so the first connect settled the mode on direct.
  EXPECT_EQ(manager.mode(), ConnectionMode::kDirect);
  const uint32_t id = login->session_id, token = login->token, me = login->participant_id;

  // Enciphered both ways: a value stored and fetched back.
  protocol::StoreValueRequest store;
  store.header = protocol::RequestHeader{protocol::kStoreValue, id, 0, me};
  store.name = "DESK_1024_CHILDPOS";
  store.value = "10,20,300,400";
  auto stored = Exchange(store.Encode(), protocol::AnswerSize(protocol::kStoreValue));
  ASSERT_TRUE(stored);
  EXPECT_TRUE(protocol::ReadSuccessAnswer(*stored, protocol::kStoreValue));
  // The store request went out through the cipher, which the manager reports with this log line.
  EXPECT_GE(Count("Request is encrypted."), 1);
  protocol::FetchValueRequest fetch;
  fetch.header = protocol::RequestHeader{protocol::kFetchValue, id, 0, me};
  fetch.name = store.name;
  auto fetched = Exchange(fetch.Encode(), protocol::AnswerSize(protocol::kFetchValue));
  ASSERT_TRUE(fetched);
  auto value = protocol::FetchValueAnswer::Decode(*fetched);
  ASSERT_TRUE(value);
  // Only the first 13 characters are compared, which is the length of the stored text.
  EXPECT_EQ(value->value.substr(0, 13), "10,20,300,400");

  // Answers of 72, 1292, 1676 and 7072 bytes, all over the pooled connection.
  for (int type : {protocol::kKeepAlive, protocol::kParticipantList, protocol::kParticipantNames,
                   protocol::kFileboardList}) {
    auto answer = Exchange(Header(type, id, token, me), protocol::AnswerSize(type));
    ASSERT_TRUE(answer) << type;
    EXPECT_EQ(answer->size(), protocol::AnswerSize(type));
    EXPECT_TRUE(protocol::ReadSuccessAnswer(*answer, type)) << type;
  }
  // 1292 is the participant-list answer size, the same value the loop above checked with
  // AnswerSize.
  auto list = protocol::ParticipantListAnswer::Decode(
      *Exchange(Header(protocol::kParticipantList, id, token, me), 1292));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->entries.size(), 1u);
  EXPECT_EQ(list->entries[0].user_name, "master");

  // Asked for only the 72-byte head with a variable length, the whole list arrives: its second
  // field gives the length.
  auto variable = Exchange(Header(protocol::kParticipantList, id, token, me), 72, true);
  ASSERT_TRUE(variable);
  EXPECT_EQ(variable->size(), 1292u);
  EXPECT_EQ(LoadI32(*variable, 4), 1292);
  // A refused request (wrong token) answers with a zero length field: the head is all there is.
  auto refused = Exchange(Header(protocol::kParticipantList, id, token ^ 1, me), 72, true);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->size(), 72u);
  EXPECT_EQ(LoadI32(*refused, 4), 0);
  EXPECT_EQ(Count("Too many retries"), 0);
  // Every exchange after the first reused the pool's first connection.
  EXPECT_EQ(Count("Trying direct."), 1);

  // Logged without the password of the login record.
  for (const std::string& line : Lines()) {
    EXPECT_EQ(line.find("pw-1234"), std::string::npos);
    EXPECT_EQ(line.find("70772d31323334"), std::string::npos);  // hex of "pw-1234"
  }
}

TEST_F(ConnectionManagerTest, ReplyArrivingInSmallPiecesIsAssembled) {
  StartRelay();
  testing::CuttingProxy proxy;
  ASSERT_TRUE(proxy.Start(relay_.direct_port()));
  // The proxy forwards at most 500 bytes at a time, with 3 ms between pieces, so each reply
  // arrives in several reads.
  proxy.SetPieces(500, 3ms);
  Manager(relay_.HostText(proxy.port()));
  auto login = CreateSession();
  ASSERT_TRUE(login);
  ClearLines();
  auto names = Exchange(
      Header(protocol::kParticipantNames, login->session_id, login->token, login->participant_id),
      protocol::AnswerSize(protocol::kParticipantNames));
  ASSERT_TRUE(names);
  auto decoded = protocol::ParticipantNamesAnswer::Decode(*names);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->entries.at(0).join_name, "master");
  // 1676 bytes in pieces of 500 gives 500 + 500 + 500 + 176, which is at least four reads.
  EXPECT_GE(Count("Receiving: "), 4);  // 1676 bytes in pieces of at most 500
  for (const std::string& line : Lines()) {
    if (line.rfind("Receiving: ", 0) == 0) {
      // substr(11) skips the 11 characters of "Receiving: ", leaving the byte count of that read.
      EXPECT_LE(std::stoi(line.substr(11)), 500);
    }
  }
}

TEST_F(ConnectionManagerTest, VariableLengthReplyOfAMillionBytes) {
  // 1000076 is 72 header bytes plus one million bytes of body.
  constexpr int32_t kTotal = 1000076;
  std::string big(kTotal, '\0');
  // Fills the buffer so that bytes at different offsets differ, which makes a reply reassembled in
  // the wrong order fail the comparison.
  for (int32_t i = 0; i < kTotal; ++i) big[i] = static_cast<char>(i * 7 + i / 251);
  StoreI32(big, 0, 18);
  // The second field announces the full length, which is what the variable-length read follows.
  StoreI32(big, 4, kTotal);
  testing::ScriptedServer server([&](int fd, int) {
    // Loops once for each 16-byte request, so both exchanges in this test can use the same
    // connection.
    while (ReadExactly(fd, 16)) {
      // Sent in uneven pieces, so that the reply's length field arrives split.
      WriteAll(fd, std::string_view(big).substr(0, 6));
      std::this_thread::sleep_for(2ms);
      WriteAll(fd, std::string_view(big).substr(6));
    }
  });
  Manager("127.0.0.1:" + std::to_string(server.port()));
  // Asks for 72 bytes. Because the flag is set, the announced 1000076 bytes decide the final size.
  auto reply = Exchange(Header(protocol::kFileboardList, 1, 2, 3), 72, true);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->size(), static_cast<size_t>(kTotal));
  EXPECT_TRUE(*reply == big);
  // Without the variable-length flag the same reply ends after the expected bytes, and the
  // exchange takes nothing beyond it.
  auto fixed = Exchange(Header(protocol::kFileboardList, 1, 2, 3), 72, false);
  ASSERT_TRUE(fixed);
  EXPECT_EQ(*fixed, big.substr(0, 72));
}

TEST_F(ConnectionManagerTest, ImplausibleAnnouncedLengthFailsWithoutReadingIt) {
  testing::ScriptedServer server([](int fd, int) {
    if (!ReadExactly(fd, 16)) return;
    std::string head(72, '\0');
    // 0x7FFFFFFF is 2147483647, the largest positive 32-bit value, announced as the reply length.
    StoreI32(head, 4, 0x7FFFFFFF);
    WriteAll(fd, head);
    ReadExactly(fd, 1);  // holds the connection until the client drops it
  });
  Manager("127.0.0.1:" + std::to_string(server.port()));
  EXPECT_FALSE(Exchange(Header(protocol::kFileboardList, 1, 2, 3), 72, true));
  EXPECT_EQ(Count("Reply too long: 2147483647 bytes announced."), 1);
  // A single accepted connection shows that an implausible length ends the exchange without a
  // retry.
  EXPECT_EQ(server.accepted(), 1);
}

TEST_F(ConnectionManagerTest, ThreeEarlyClosesFailTheExchange) {
  testing::ScriptedServer server([](int fd, int) {
    // Sends 10 of the 72 expected bytes, then returns, which closes the connection early.
    if (ReadExactly(fd, 16)) WriteAll(fd, std::string(10, 'x'));
  });
  Manager("127.0.0.1:" + std::to_string(server.port()));
  EXPECT_FALSE(Exchange(Header(protocol::kKeepAlive, 1, 2, 3), 72));
  // Three accepted connections mean the exchange tried three times before giving up.
  EXPECT_EQ(server.accepted(), 3);
  EXPECT_EQ(Count("Closed - too less bytes: 10 of 72 - return failure."), 3);
  EXPECT_EQ(Count("Too many retries"), 1);
  EXPECT_TRUE(status_.shown().empty());  // closes are retried at once, without a wait
}

TEST_F(ConnectionManagerTest, EarlyClosesBelowTheLimitAreRetried) {
  testing::ScriptedServer server([](int fd, int number) {
    if (!ReadExactly(fd, 16)) return;
    // Connections numbered 0 and 1 close without answering. The third one, numbered 2, answers,
    // which is why exactly three connections are accepted.
    if (number < 2) return;  // closes without answering
    std::string answer(72, '\0');
    // The length field states 72, matching the fixed reply size asked for.
    StoreI32(answer, 4, 72);
    WriteAll(fd, answer);
  });
  Manager("127.0.0.1:" + std::to_string(server.port()));
  auto reply = Exchange(Header(protocol::kKeepAlive, 1, 2, 3), 72);
  ASSERT_TRUE(reply);
  EXPECT_EQ(LoadI32(*reply, 4), 72);
  EXPECT_EQ(server.accepted(), 3);
}

TEST_F(ConnectionManagerTest, ReplyUnderAnotherKeyLeavesTheBufferAsItWas) {
  // With a session key set, the manager seals the request and unseals the reply with cipher_.
  ASSERT_TRUE(cipher_.SetSessionKey("0123456789abcdef"));
  wire::Cipher other;
  ASSERT_TRUE(other.SetSessionKey("fedcba9876543210"));
  protocol::FetchValueRequest fetch;
  fetch.name = "x";
  const std::string record = fetch.Encode();
  const size_t sealed_reply = wire::SealedLength(protocol::AnswerSize(protocol::kFetchValue));
  testing::ScriptedServer server([&](int fd, int) {
    // The 16-byte header travels unsealed and only the rest of the record is sealed, so the server
    // reads 16 plus the sealed length of the remainder.
    const size_t sealed_request = 16 + wire::SealedLength(record.size() - 16);
    if (!ReadExactly(fd, sealed_request)) return;
    // A sealed buffer of the right size that unseals (under the wrong key) to garbage.
    WriteAll(fd, other.EncryptBuffer(std::string(100, 'v')));
    ReadExactly(fd, 1);
  });
  // Confirms the buffer sealed under the other key has exactly the expected sealed length, so only
  // unsealing, not a short read, can go wrong.
  ASSERT_EQ(other.EncryptBuffer(std::string(100, 'v')).size(), sealed_reply);
  Manager("127.0.0.1:" + std::to_string(server.port()));
  RelayConnection* slot = manager_->AcquireConnection();
  std::string reply = "untouched";
  // The exchange still reports success. The reply whose unsealed length does not match is dropped,
  // and the caller's string stays as it was.
  EXPECT_TRUE(manager_->RequestAndAnswer(*slot, record, protocol::AnswerSize(protocol::kFetchValue),
                                         &reply));
  manager_->ReleaseConnection(slot);
  EXPECT_EQ(reply, "untouched");
  EXPECT_EQ(Count("Length of decrypted reply is different from lReplyLen"), 1);
}

TEST_F(ConnectionManagerTest, UnreachableRelayIsWaitedForThenTheSessionEnds) {
  StartRelay();
  testing::CuttingProxy proxy;
  ASSERT_TRUE(proxy.Start(relay_.direct_port()));
  Manager(relay_.HostText(proxy.port()));
  // A four-byte all-zero record with a 72-byte reply, used here just to get a working pooled
  // connection.
  ASSERT_TRUE(Exchange(std::string("\0\0\0\0", 4), 72));

  // The relay goes away for three waits and comes back: the exchange gets through.
  proxy.SetRefusing(true);
  // Refusing new connections and cutting the open ones forces the next exchange to reconnect.
  proxy.CutAll();
  std::thread back([&] {
    while (status_.shown().size() < 3) std::this_thread::sleep_for(1ms);
    proxy.SetRefusing(false);
  });
  EXPECT_TRUE(Exchange(std::string("\0\0\0\0", 4), 72));
  back.join();
  EXPECT_GE(manager_->policy().successful_reconnects(), 1);
  // A successful reconnect resets the attempt counter, so the outage below starts counting from
  // zero.
  EXPECT_EQ(manager_->policy().attempts(), 0);
  EXPECT_EQ(host_.ended_reasons, 0u);

  // Gone for good: sixteen waits, each announced, then the session ends with reason bit 2.
  proxy.SetRefusing(true);
  proxy.CutAll();
  const size_t shown_before = status_.shown().size();
  // With the proxy refusing for good, the manager shows sixteen notices, gives up and ends the
  // session.
  EXPECT_FALSE(Exchange(std::string("\0\0\0\0", 4), 72));
  EXPECT_EQ(status_.shown().size() - shown_before, 16u);
  // The session ends with the lost-packets reason; a single reason shows it ended once.
  EXPECT_EQ(host_.ended_reasons, app::kEndedPacketsLost);
  EXPECT_EQ(Count("Reconnect failed. Already too many attempts."), 1);
  EXPECT_EQ(Count("Reconnect failed. Exiting ..."), 1);
}

TEST_F(ConnectionManagerTest, AFailingKeepAliveIsLoggedNotAnnouncedAsALostConnection) {
  StartRelay();
  testing::FakeHttpPath http;
  // Passing the fake HTTP path lets forced-HTTP connects, such as the keep-alive's, use it.
  Manager(relay_.HostText(), &http);
  ASSERT_TRUE(Exchange(std::string("\0\0\0\0", 4), 72));  // the direct way works
  http.fail = true;
  KeepAlive keep_alive(
      *manager_,
      [] {
        // Arbitrary login ids; the fake HTTP path only records the request.
        return LoginIds{12345, 7, 2};
      },
      std::chrono::hours(1));
  keep_alive.SendOne();
  keep_alive.SendOne();
  EXPECT_EQ(keep_alive.failed(), 2);
  EXPECT_EQ(keep_alive.answered(), 0);
  // Each keep-alive goes through the HTTP path once and is not retried after it fails.
  EXPECT_EQ(http.records().size(), 2u) << "each tried once";
  EXPECT_TRUE(status_.shown().empty()) << "no \"connection lost\" notice";
  EXPECT_EQ(manager_->policy().attempts(), 0);
  EXPECT_EQ(Count("Exchange failed; not retried."), 2);
  EXPECT_EQ(host_.ended_reasons, 0u);
}

TEST_F(ConnectionManagerTest, NoRelayAtTheFirstConnectFailsAtOnce) {
  uint16_t closed_port = 0;
  {
    // The server stops when the scope ends, leaving a port with nothing listening on it.
    testing::ScriptedServer gone([](int, int) {});
    closed_port = gone.port();
  }
  Manager("127.0.0.1:" + std::to_string(closed_port));
  EXPECT_FALSE(Exchange(std::string("\0\0\0\0", 4), 72));
  EXPECT_FALSE(manager_->HasConnected());
  // When no connection was ever made, the manager fails at once with this line and does not start
  // the reconnect waits.
  EXPECT_EQ(Count("Failed. Never connected."), 1);
  EXPECT_TRUE(status_.shown().empty());
  EXPECT_EQ(host_.ended_reasons, 0u);
  EXPECT_EQ(manager_->mode(), ConnectionMode::kUndecided);
  // An unusable host text fails every connect with its own line.
  EXPECT_FALSE(manager_->SetRelayHosts("host:99999", "host"));
  RelayConnection own;
  EXPECT_FALSE(manager_->Connect(own, false));
  // Two lines: one from SetRelayHosts, and one from the Connect that still sees the invalid host
  // text.
  EXPECT_EQ(Count("Invalid relay host: \"host:99999\""), 2);
}

TEST_F(ConnectionManagerTest, BlockedDirectPortTakesOneSecondThenHttpForGood) {
  testing::SilentListener silent;
  testing::FakeHttpPath http;
  // Resets to default settings so the direct connect asks for its default 1000 ms.
  settings_ = TransportSettings{};  // the product's 1-second connect time-out
  // The direct connect asks to wait one second; here that second runs out at once.
  std::vector<std::chrono::milliseconds> waits;
  connect_wait_ = [&waits](int, std::chrono::milliseconds timeout) {
    waits.push_back(timeout);
    // Returning 0 stands for a wait that ran out with the socket never writable.
    return 0;
  };
  // The third part of the host text is the HTTP port, as the recorded host checked below shows.
  Manager("127.0.0.1:" + std::to_string(silent.port()) + ":8080", &http);
  RelayConnection first;
  ASSERT_TRUE(manager_->Connect(first, false));
  // Exactly one wait of 1000 ms: the direct attempt was made once before the switch to HTTP.
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{1000ms});
  EXPECT_EQ(first.protocol, Protocol::kHttp);
  EXPECT_EQ(manager_->mode(), ConnectionMode::kHttp);
  ASSERT_EQ(http.hosts().size(), 1u);
  EXPECT_EQ(http.hosts()[0].http_port, 8080);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "Connect: Establishing server connection ...", "Trying direct.",
                         "Trying to connect to: 127.0.0.1:" + std::to_string(silent.port()),
                         "Resolved to: 127.0.0.1", "Could not connect: 110",
                         "Failed. Trying HTTP...", "Succeeded."}));
  ClearLines();
  RelayConnection second;
  // Once the mode is decided as HTTP, later connects skip the direct attempt entirely.
  ASSERT_TRUE(manager_->Connect(second, false));
  EXPECT_EQ(Count("Trying direct."), 0);
  EXPECT_EQ(second.protocol, Protocol::kHttp);
  // An exchange over HTTP goes through the HTTP path.
  std::string reply;
  EXPECT_TRUE(manager_->RequestAndAnswer(second, std::string("\0\0\0\0", 4), 72, &reply));
  EXPECT_EQ(reply.size(), 72u);
  EXPECT_EQ(http.records().size(), 1u);
}

TEST_F(ConnectionManagerTest, ModeIsDecidedOnceAndForcedHttpLeavesItAlone) {
  StartRelay();
  testing::CuttingProxy proxy;
  ASSERT_TRUE(proxy.Start(relay_.direct_port()));
  testing::FakeHttpPath http;
  Manager(relay_.HostText(proxy.port()), &http);

  RelayConnection keep_alive;
  // true forces HTTP, as for keep-alives. This does not decide the mode and makes no direct
  // attempt.
  ASSERT_TRUE(manager_->Connect(keep_alive, true));
  EXPECT_EQ(keep_alive.protocol, Protocol::kHttp);
  EXPECT_EQ(manager_->mode(), ConnectionMode::kUndecided);
  EXPECT_EQ(Count("Trying direct."), 0);

  RelayConnection direct;
  ASSERT_TRUE(manager_->Connect(direct, false));
  EXPECT_EQ(direct.protocol, Protocol::kDirect);
  EXPECT_EQ(manager_->mode(), ConnectionMode::kDirect);

  // A direct link that breaks later is carried by HTTP for that connection, but the next connect
  // tries direct again.
  proxy.SetRefusing(true);
  RelayConnection fallback;
  ASSERT_TRUE(manager_->Connect(fallback, false));
  EXPECT_EQ(fallback.protocol, Protocol::kHttp);
  EXPECT_EQ(manager_->mode(), ConnectionMode::kDirect);
  proxy.SetRefusing(false);
  RelayConnection again;
  ASSERT_TRUE(manager_->Connect(again, false));
  EXPECT_EQ(again.protocol, Protocol::kDirect);

  // Without any HTTP way a failed direct attempt decides nothing.
  proxy.SetRefusing(true);
  // Replaces the manager with one that has no HTTP path, while the proxy still refuses.
  ConnectionManager& plain = Manager(relay_.HostText(proxy.port()));
  RelayConnection none;
  EXPECT_FALSE(plain.Connect(none, false));
  EXPECT_EQ(plain.mode(), ConnectionMode::kUndecided);
  EXPECT_EQ(Count("Failed: HTTP is not available in this program."), 1);
}

TEST_F(ConnectionManagerTest, PrepareConnectionProbesANewConnection) {
  StartRelay();
  Manager(relay_.HostText());
  // A slot without a connection makes PrepareConnection connect and probe it before handing it
  // out.
  RelayConnection* slot = manager_->PrepareConnection();
  ASSERT_NE(slot, nullptr);
  EXPECT_TRUE(slot->has_connection());
  EXPECT_EQ(slot->protocol, Protocol::kDirect);
  EXPECT_FALSE(manager_->TunnelInUse());
  EXPECT_EQ(Count("Prepare & Get Connection"), 1);
  // The probe is a four-byte all-zero request, the same record the tests above use.
  EXPECT_EQ(Count("Writing request: 00000000 (4 bytes)"), 1);
  manager_->ReleaseConnection(slot);
  // The pooled connection is handed out again without a probe.
  ClearLines();
  RelayConnection* again = manager_->PrepareConnection();
  // The pooled connection comes back idle, so it is handed out without a new probe.
  ASSERT_EQ(again, slot);
  EXPECT_EQ(Count("Writing request: "), 0);
  manager_->ReleaseConnection(again);
}

}  // namespace
}  // namespace vqr::transport

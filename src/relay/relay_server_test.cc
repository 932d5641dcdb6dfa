// Protocol tests: a real relay on free loopback ports, spoken to by raw test clients.
#include "relay/relay_server.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "protocol/computer_records.h"
#include "protocol/fileboard_records.h"
#include "protocol/record_fields.h"
#include "protocol/session_records.h"
#include "protocol/stream_records.h"
#include "relay/testing/test_peer.h"
#include "wire/base64.h"

namespace vqr::relay {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpRequest;
using testing::MakeFrame;
using testing::RawSocket;
using testing::RequestTarget;
using testing::TestPeer;
using Channel = TestPeer::Channel;

// Each test builds its own relay on loopback, with ports the system picks and a private data
// folder, and records every log line so tests can search what the relay wrote. A test may change
// options_ after SetUp and before StartRelay reads them.
class RelayServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins the process id and the test name, so no two tests of a run, and no two
    // runs in parallel processes, share a data folder.
    data_ = fs::path(::testing::TempDir()) /
            ("relay_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same process id and test name left, so every relay
    // starts on an empty folder.
    fs::remove_all(data_);
    options_.bind = "127.0.0.1";
    // Port 0 lets the system pick a free port for each acceptor; tests read the bound ports back
    // through direct_port() and http_port().
    options_.direct_port = 0;
    options_.http_port = 0;
    options_.data = data_.string();
    options_.threads = 2;
    // Short waits keep held requests from stalling tests: an event poll with nothing to report, or
    // a tunnel read with no data, comes back after about one second unless a test raises these.
    options_.poll_wait = 1s;
    options_.tunnel_wait = 1s;
  }
  void TearDown() override {
    // The relay is destroyed before its data folder is removed, so nothing it still has open is
    // deleted under it.
    server_.reset();
    fs::remove_all(data_);
  }
  void StartRelay() {
    // A second call first destroys the running relay, so the new one starts on the same options
    // and the same data folder; ValuesAreKeptAcrossARestart depends on the folder surviving this.
    server_.reset();
    server_ = std::make_unique<RelayServer>(options_, log_);
    std::string error;
    // On failure the reason Start wrote into error is printed with the assertion.
    ASSERT_TRUE(server_->Start(&error)) << error;
  }
  TestPeer Peer(Channel channel = Channel::kDirect) {
    // The peer is given both bound ports and speaks over the one named by channel.
    return TestPeer(server_->direct_port(), server_->http_port(), channel);
  }
  // A session made by "master" with `password`, joined by "customer".
  void MakePair(TestPeer& master, TestPeer& customer, const char* password = "pw") {
    // Create stores the new session's id in master.session_id, which the join then names.
    auto created = master.Create("master", password);
    ASSERT_TRUE(created && created->ok());
    auto joined = customer.Join(master.session_id, "customer", password);
    // The message shows the relay's error text, or "no answer" when the join got no reply.
    ASSERT_TRUE(joined && joined->ok()) << (joined ? joined->error : "no answer");
  }
  // Names the same participant as `of` but holds a wrong token.
  TestPeer Impostor(const TestPeer& of, Channel channel = Channel::kDirect) {
    TestPeer p = Peer(channel);
    p.session_id = of.session_id;
    p.participant_id = of.participant_id;
    // Flipping the lowest bit always gives a token different from the real one while the session
    // and participant ids stay right, so only the token check can refuse it.
    p.token = of.token ^ 1;
    return p;
  }
  std::string LogText() {
    // The relay writes lines from its own threads, so reads take the same mutex as the sink and
    // return a copy.
    std::lock_guard lock(log_mu_);
    return log_text_;
  }
  // The next event of `peer` (a poll); -1 when the poll failed.
  int32_t Poll(TestPeer& peer) {
    // The expected answer size comes from protocol::AnswerSize for the poll type.
    auto answer = peer.Request(peer.Header(protocol::kEventPoll).Encode(),
                               protocol::AnswerSize(protocol::kEventPoll));
    if (!answer) return -1;
    auto event = protocol::EventPollAnswer::Decode(*answer);
    // -1 also covers an answer that arrived but did not decode, so comparisons with event codes
    // fail instead of dereferencing nothing.
    return event ? event->code : -1;
  }
  // Sends a bare request header of the given type and returns the decoded answer header, or
  // nullopt when no answer came; used for requests that carry nothing but the header.
  std::optional<protocol::AnswerHeader> Simple(TestPeer& peer, int type) {
    auto answer = peer.Request(peer.Header(type).Encode(), protocol::AnswerSize(type));
    if (!answer) return std::nullopt;
    return protocol::AnswerHeader::Read(*answer);
  }

  fs::path data_;
  RelayOptions options_;
  std::mutex log_mu_;
  std::string log_text_;
  // log_ is declared after log_mu_ and log_text_, so both exist before the sink can run; server_
  // is declared last and so is destroyed first, keeping the log alive as long as the relay, as
  // RelayServer requires.
  RelayLog log_{[this](std::string_view line) {
    std::lock_guard lock(log_mu_);
    log_text_ += std::string(line) + "\n";
  }};
  std::unique_ptr<RelayServer> server_;
};

// Runs the same test once over the direct port and once over HTTP.
class RelayChannelTest : public RelayServerTest, public ::testing::WithParamInterface<Channel> {};

TEST_P(RelayChannelTest, ProbeVersionCreateJoinListsAndUpdate) {
  StartRelay();
  TestPeer master = Peer(GetParam()), customer = Peer(GetParam());

  // A probe of four zero bytes must get a success answer; later tests send the same probe to show
  // the relay still answers.
  auto probe = master.Request(std::string(4, '\0'), 72);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(protocol::AnswerHeader::Read(*probe)->ok());
  auto version = master.Request(protocol::VersionRequest{99999}.Encode(), 104);
  ASSERT_TRUE(version);
  EXPECT_EQ(protocol::VersionAnswer::Decode(*version)->version, "2.23");

  // After the pair is made the session id lies in the five-digit range checked below, the master
  // is participant 1 and the first joiner 2.
  MakePair(master, customer);
  EXPECT_GE(master.session_id, 10000u);
  EXPECT_LE(master.session_id, 99999u);
  EXPECT_EQ(master.participant_id, 1u);
  EXPECT_EQ(customer.participant_id, 2u);
  // One key for the whole session: what one seals the other opens.
  EXPECT_EQ(customer.cipher().DecryptBuffer(master.cipher().EncryptBuffer("hello")), "hello");
  // The first event the master sees is the customer's join.
  EXPECT_EQ(Poll(master), protocol::kEventJoined);

  // The list holds both participants, id 1 first and marked as master, then id 2.
  auto list = master.Request(master.Header(protocol::kParticipantList).Encode(), 1292);
  ASSERT_TRUE(list);
  auto entries = protocol::ParticipantListAnswer::Decode(*list);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->entries.size(), 2u);
  EXPECT_EQ(entries->entries[0].participant_id, 1u);
  EXPECT_TRUE(entries->entries[0].master);
  EXPECT_EQ(entries->entries[1].participant_id, 2u);

  // The update travels sealed and without a token.
  protocol::ParticipantUpdateRequest update{customer.Header(protocol::kParticipantUpdate),
                                            "Customer PC", 1, 0};
  // With the token cleared the customer's update is still accepted, and the master is told with a
  // details-changed event.
  update.header.token = 0;
  auto updated = customer.Request(update.Encode(), 72);
  ASSERT_TRUE(updated);
  EXPECT_TRUE(protocol::AnswerHeader::Read(*updated)->ok());
  EXPECT_EQ(Poll(master), protocol::kEventDetailsChanged);
  // The names answer carries the join name given at join and the user name and direction from the
  // update; hour is only checked to be a clock hour.
  auto names = protocol::ParticipantNamesAnswer::Decode(
      *customer.Request(customer.Header(protocol::kParticipantNames).Encode(), 1676));
  ASSERT_TRUE(names);
  ASSERT_EQ(names->entries.size(), 2u);
  EXPECT_EQ(names->entries[1].join_name, "customer");
  EXPECT_EQ(names->entries[1].user_name, "Customer PC");
  EXPECT_EQ(names->entries[1].direction, 1);
  EXPECT_LE(names->entries[1].hour, 23);

  // After all of this the customer's keep-alive still succeeds.
  EXPECT_TRUE(Simple(customer, protocol::kKeepAlive)->ok());
}

// The name generator turns each channel into a readable suffix for the test names.
INSTANTIATE_TEST_SUITE_P(BothChannels, RelayChannelTest,
                         ::testing::Values(Channel::kDirect, Channel::kHttp), [](const auto& info) {
                           return info.param == Channel::kDirect ? "Direct" : "Http";
                         });

TEST_F(RelayServerTest, JoinErrorsAndPasswordRules) {
  StartRelay();
  TestPeer master = Peer(), customer = Peer();
  ASSERT_TRUE(master.Create("master", "")->ok());
  // Only one session exists, so the id above it names no session. At the top of the range the id
  // below is taken instead, which keeps it in range: 54321 gives 54322, 99999 gives 99998.
  const uint32_t unused = master.session_id == 99999 ? 99998 : master.session_id + 1;
  EXPECT_EQ(customer.Join(unused, "c", "x")->error, "invalid session id");
  // The session was created with an empty password, yet a join with an empty password is refused.
  EXPECT_EQ(customer.Join(master.session_id, "c", "")->error, "password required");

  // The master's own request carries its token.
  protocol::SetPasswordRequest set{master.Header(protocol::kSetPassword), "letmein"};
  // Once the master has set it, the join compares passwords exactly, so the upper-case form is
  // refused.
  EXPECT_TRUE(protocol::AnswerHeader::Read(*master.Request(set.Encode(), 72))->ok());
  EXPECT_EQ(customer.Join(master.session_id, "c", "LETMEIN")->error, "bad password");
  ASSERT_TRUE(customer.Join(master.session_id, "c", "letmein")->ok());

  // Only the master sets the password, and never in the clear.
  protocol::SetPasswordRequest by_customer{customer.Header(protocol::kSetPassword), "mine"};
  EXPECT_EQ(protocol::AnswerHeader::Read(*customer.Request(by_customer.Encode(), 72))->error,
            "only the session master may do this");
  // RawSocket sends the same encoded record without the peer's cipher, so the relay receives it in
  // the clear.
  RawSocket raw = *RawSocket::Connect(server_->direct_port());
  ASSERT_TRUE(raw.Send(set.Encode()));
  auto answer = raw.Receive(72, 5s);
  ASSERT_TRUE(answer);
  EXPECT_EQ(protocol::AnswerHeader::Read(*answer)->error, "request must be enciphered");
  // An empty error means a join with "letmein" still succeeds, so neither the customer's request
  // nor the clear one changed the password.
  EXPECT_EQ(customer.Join(master.session_id, "c", "letmein")->error, "") << "unchanged";

  // Checked last so the search covers the set, the failed joins and the refused requests.
  EXPECT_EQ(LogText().find("letmein"), std::string::npos) << "a password reached the log";
}

TEST_F(RelayServerTest, FailedJoinsAndCreationsBackOff) {
  // A long first back-off keeps the block in force for the rest of the test.
  options_.backoff_initial = 60s;
  StartRelay();
  TestPeer master = Peer(), guesser = Peer();
  ASSERT_TRUE(master.Create("master", "right")->ok());
  // Five wrong passwords are each compared and refused; the sixth attempt below is refused without
  // a comparison, although its password is right.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(guesser.Join(master.session_id, "g", "wrong" + std::to_string(i))->error,
              "bad password");
  }
  // Blocked now, even with the right password.
  EXPECT_EQ(guesser.Join(master.session_id, "g", "right")->error,
            "too many failed attempts, try again later");
  EXPECT_NE(LogText().find("blocked from joining"), std::string::npos);

  for (int i = 0; i < 4; ++i) EXPECT_TRUE(Peer().Create("m", "p")->ok());
  EXPECT_FALSE(Peer().Create("m", "p")->ok());
}

TEST_F(RelayServerTest, EventPollIsHeldWokenAndEndsWithTheSession) {
  // With a five-second poll_wait a held poll cannot end by itself within the 300 ms check below,
  // so only an event can answer it.
  options_.poll_wait = 5s;
  StartRelay();
  TestPeer master = Peer(), customer = Peer(), third = Peer();
  MakePair(master, customer);
  EXPECT_EQ(Poll(master), protocol::kEventJoined);

  // A waiting poll is answered as soon as the third participant joins.
  auto pending = std::async(std::launch::async, [&] { return Poll(master); });
  // Still pending after 300 ms shows the relay is holding the poll rather than answering it empty.
  ASSERT_EQ(pending.wait_for(300ms), std::future_status::timeout);
  ASSERT_TRUE(third.Join(master.session_id, "third", "pw")->ok());
  ASSERT_EQ(pending.wait_for(4s), std::future_status::ready);
  EXPECT_EQ(pending.get(), protocol::kEventJoined);

  // Leave: the others hear of it.
  EXPECT_TRUE(Simple(third, protocol::kLeave)->ok());
  EXPECT_EQ(Poll(master), protocol::kEventLeft);
  // The customer has not polled since the third participant joined, so it receives both queued
  // events in order.
  EXPECT_EQ(Poll(customer), protocol::kEventJoined);
  EXPECT_EQ(Poll(customer), protocol::kEventLeft);

  // The customer may neither remove the master nor close; the master removes the customer.
  protocol::RequestHeader remove_master = customer.Header(protocol::kLeave);
  // The customer names participant 1, the master, as the one to leave.
  remove_master.participant_id = 1;
  EXPECT_FALSE(protocol::AnswerHeader::Read(*customer.Request(remove_master.Encode(), 72))->ok());
  EXPECT_FALSE(Simple(customer, protocol::kCloseSession)->ok());
  protocol::RequestHeader remove_customer = master.Header(protocol::kLeave);
  // The master's own token with the customer's id in the header removes the customer.
  remove_customer.participant_id = customer.participant_id;
  EXPECT_TRUE(protocol::AnswerHeader::Read(*master.Request(remove_customer.Encode(), 72))->ok());
  // A removed participant is told what a stranger is told.
  EXPECT_EQ(Simple(customer, protocol::kKeepAlive)->error, "invalid session id");

  // Closing answers the waiting poll with the success flag clear, and every later one too.
  TestPeer late = Peer();
  // Two events are now queued for the master: the customer's removal, then late's join, which the
  // next two polls take in that order.
  ASSERT_TRUE(late.Join(master.session_id, "late", "pw")->ok());
  EXPECT_EQ(Poll(master), protocol::kEventLeft);
  EXPECT_EQ(Poll(master), protocol::kEventJoined);
  // late holds a poll open while the master closes the session.
  auto waiting = std::async(std::launch::async, [&] { return Simple(late, protocol::kEventPoll); });
  ASSERT_EQ(waiting.wait_for(300ms), std::future_status::timeout);
  EXPECT_TRUE(Simple(master, protocol::kCloseSession)->ok());
  ASSERT_EQ(waiting.wait_for(4s), std::future_status::ready);
  auto ended = waiting.get();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(ended->ok());
  // Once the session is closed, later polls fail at once, and late is no longer known.
  EXPECT_FALSE(Simple(late, protocol::kEventPoll)->ok());
  EXPECT_EQ(Simple(late, protocol::kKeepAlive)->error, "invalid session id");
  EXPECT_NE(LogText().find("closed by the master"), std::string::npos);
}

TEST_F(RelayServerTest, PollWithoutEventsAnswersCodeZeroInTime) {
  // With no other participant and no events, the held poll ends after the one-second poll_wait
  // from SetUp with kEventNone.
  StartRelay();  // the poll is held for one second
  TestPeer master = Peer();
  ASSERT_TRUE(master.Create("m", "pw")->ok());
  EXPECT_EQ(Poll(master), protocol::kEventNone);
}

TEST_F(RelayServerTest, SilentParticipantIsRemovedAndTheOthersAreTold) {
  // The customer stays silent past 1.5 s, while the master's polls come back every 300 ms at most,
  // so only the customer times out.
  options_.participant_timeout = 1500ms;
  options_.poll_wait = 300ms;
  StartRelay();
  TestPeer master = Peer(), customer = Peer();
  MakePair(master, customer);
  // The master keeps polling; the customer says nothing.
  int32_t code = protocol::kEventNone;
  // The ten-second deadline bounds the loop if the removal never comes; each Poll returns within
  // about 300 ms.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (code != protocol::kEventLeft && std::chrono::steady_clock::now() < deadline)
    code = Poll(master);
  EXPECT_EQ(code, protocol::kEventLeft);
  // The removed customer's keep-alive is refused.
  EXPECT_FALSE(Simple(customer, protocol::kKeepAlive)->ok());
  // The removal is logged by the relay's own thread, which may still be writing the line.
  const auto log_deadline = std::chrono::steady_clock::now() + 5s;
  while (LogText().find("of silence") == std::string::npos &&
         std::chrono::steady_clock::now() < log_deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(LogText().find("of silence"), std::string::npos);
}

TEST_F(RelayServerTest, FramesReachTheirDestinationsOverReadStreams) {
  StartRelay();
  // a is participant 1, b is 2 and c is 3. In MakeFrame the first two arguments are sender and
  // receiver, and 255 is the receiver of the frame the test calls to_all.
  TestPeer a = Peer(), b = Peer(), c = Peer();
  MakePair(a, b);
  ASSERT_TRUE(c.Join(a.session_id, "c", "pw")->ok());
  ASSERT_TRUE(b.OpenReadStream());
  ASSERT_TRUE(c.OpenReadStream());
  std::this_thread::sleep_for(100ms);  // let the relay take both read requests

  const std::string to_b = MakeFrame(1, 2, 1, std::string(50000, 'u'));
  const std::string to_all = MakeFrame(1, 255, 2, "broadcast");
  const std::string spoofed = MakeFrame(3, 2, 1, "not really from 3");
  // Both frames go out in one write, and the relay splits them into separate frames.
  ASSERT_TRUE(a.Write(to_b + to_all));
  ASSERT_TRUE(a.Write(spoofed));
  // b receives its own frame followed by the broadcast, in that order.
  EXPECT_EQ(b.ReadStream(to_b.size() + to_all.size(), 5s), to_b + to_all);
  // The frame for b reaches c as its notice: the header alone, without payload or checksum.
  std::string notice = to_b.substr(0, 26);
  // Worked: the notice is the first 26 bytes of to_b, with the eight bytes at offsets 12 through
  // 19 set to zero.
  notice.replace(12, 8, 8, '\0');
  EXPECT_EQ(c.ReadStream(notice.size() + to_all.size(), 5s), notice + to_all);

  // c's frame must be the next thing on b's stream; had the frame naming 3 as sender been passed
  // on from a, it would arrive first and the comparison would fail.
  const std::string c_to_b = MakeFrame(3, 2, 1, "from c");
  ASSERT_TRUE(c.Write(c_to_b));
  EXPECT_EQ(b.ReadStream(c_to_b.size(), 5s), c_to_b) << "the spoofed frame must not arrive";
  // A write with a wrong token is refused.
  EXPECT_FALSE(Impostor(a).Write(to_all));
}

TEST_F(RelayServerTest, TunnelReadWaitsWakesAndTimesOut) {
  // A three-second tunnel wait lets the timings below tell a woken read from one that ran out.
  options_.tunnel_wait = 3s;
  StartRelay();
  TestPeer a = Peer(Channel::kHttp), b = Peer(Channel::kHttp);
  MakePair(a, b);
  // b reads through an HTTP GET, which the relay holds while b's backlog is empty.
  auto read = std::async(std::launch::async, [&] { return b.TunnelRead(10s); });
  ASSERT_EQ(read.wait_for(300ms), std::future_status::timeout);
  const std::string frame = MakeFrame(1, 2, 1, "over the tunnel");
  ASSERT_TRUE(a.Write(frame));
  // Worked: 300 ms have already passed, and at most 2,500 ms more make 2.8 s, under the 3 s wait,
  // so a ready result means the write woke the read.
  ASSERT_EQ(read.wait_for(2500ms), std::future_status::ready) << "the GET was not woken";
  auto reply = read.get();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->body, frame);

  // The backlog is now empty, so this read is held for the full three seconds and then answered
  // 200 with an empty body, not an error.
  auto empty = b.TunnelRead(10s);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->status, 200);
  EXPECT_EQ(empty->body, "");

  // A wrong token on the tunnel read gets HTTP 403.
  EXPECT_EQ(Impostor(b, Channel::kHttp).TunnelRead(10s)->status, 403);
}

TEST_F(RelayServerTest, BacklogIsBoundedFramesBeyondItAreDropped) {
  // Worked: 64 << 10 is 65,536 bytes, and each frame carries 50,000 bytes of payload, so one frame
  // fits and a second would pass the limit.
  options_.backlog_bytes = 64 << 10;
  StartRelay();
  TestPeer a = Peer(), b = Peer();
  MakePair(a, b);
  const std::string frame = MakeFrame(1, 2, 1, std::string(50000, 'x'));
  // All five writes are accepted; only the first frame is kept, and the four that do not fit are
  // dropped.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(a.Write(frame));
  auto session = server_->dispatcher().FindSession(a.session_id);
  ASSERT_TRUE(session);
  // Only the first frame is held for participant 2.
  EXPECT_EQ(session->backlog_bytes(2), frame.size());
  ASSERT_TRUE(b.OpenReadStream());
  EXPECT_EQ(b.ReadStream(frame.size(), 5s), frame);
  // Nothing follows the first frame within half a second.
  EXPECT_EQ(b.ReadStream(1, 500ms), std::nullopt);
}

// A session from `source` whose master broadcasts `frames` frames of 50,000 bytes to `receivers`
// customers that never read.
void Flood(uint16_t direct_port, uint16_t http_port, const std::string& source, int receivers,
           int frames) {
  // Each call makes a fresh session; setting source makes the relay count these peers under that
  // address, as SessionsAndValuesAreLimitedPerAddressAndSession shows with 127.0.0.2.
  TestPeer master(direct_port, http_port);
  master.source = source;
  ASSERT_TRUE(master.Create("m", "pw")->ok());
  for (int i = 0; i < receivers; ++i) {
    // Each customer exists only inside its own iteration; what is measured is the relay's hold on
    // the frames, since none of them reads.
    TestPeer customer(direct_port, http_port);
    customer.source = source;
    ASSERT_TRUE(customer.Join(master.session_id, "c", "pw")->ok());
  }
  const std::string payload(50000, 'f');
  for (int i = 0; i < frames; ++i) {
    // The master's id is narrowed to the frame's byte-wide sender field, 255 is the receiver as in
    // to_all, and i numbers the frames.
    ASSERT_TRUE(master.Write(MakeFrame(static_cast<uint8_t>(master.participant_id), 255,
                                       static_cast<uint32_t>(i), payload)));
  }
}

TEST_F(RelayServerTest, BacklogBudgetChargesHeldBytesOnceAndSharesThemOut) {
  // Worked: per participant 1 << 20 is 1,048,576 bytes, per session 2 MiB, per address 3 << 20 is
  // 3,145,728 bytes, and for the whole relay 6 << 20 is 6,291,456 bytes.
  options_.backlog_bytes = 1 << 20;
  options_.backlog_session_bytes = 2 << 20;
  options_.backlog_address_bytes = 3 << 20;
  options_.backlog_total_bytes = 6 << 20;
  options_.backlog_stall = 0ms;  // every backlog nobody takes from counts as not read
  StartRelay();
  const uint16_t direct = server_->direct_port(), http = server_->http_port();
  // A reference to the relay's shared budget, read again after each step.
  const ByteBudget& budget = server_->dispatcher().backlog_budget();

  // Four receivers of one broadcast: its buffers are held, and charged, once (20 frames fit each
  // participant's megabyte).
  Flood(direct, http, "127.0.0.2", 4, 40);
  // Worked: 20 frames of 50,000 bytes are 1,000,000 bytes. Held once for four receivers they stay
  // below 1100 << 10, which is 1,126,400 bytes; charging each receiver would come to about four
  // times as much.
  EXPECT_LT(budget.used(), 1100u << 10);
  // More sessions from the same address stop at its share.
  for (int i = 0; i < 4; ++i) Flood(direct, http, "127.0.0.2", 1, 25);
  EXPECT_LE(budget.used(), options_.backlog_address_bytes);
  EXPECT_GT(budget.used(), 2u << 20);
  // Other addresses fill the relay...
  for (const char* source : {"127.0.0.3", "127.0.0.4"}) {
    // Six more sessions from two other addresses push the total above 5 MiB, still within the 6
    // MiB limit.
    for (int i = 0; i < 3; ++i) Flood(direct, http, source, 1, 25);
  }
  EXPECT_GT(budget.used(), 5u << 20);
  EXPECT_LE(budget.used(), options_.backlog_total_bytes);

  // ...and a session whose customer reads still gets every frame: the backlogs nobody reads go.
  TestPeer master = Peer(), customer = Peer();
  // A fresh address whose share is unused; the relay as a whole is full, so these frames need room
  // taken from backlogs nobody reads.
  master.source = customer.source = "127.0.0.9";
  MakePair(master, customer);
  ASSERT_TRUE(customer.OpenReadStream());
  for (uint32_t i = 0; i < 3; ++i) {
    const std::string frame = MakeFrame(1, 2, i, std::string(50000, static_cast<char>('a' + i)));
    ASSERT_TRUE(master.Write(frame));
    // Each frame is read before the next is written, so every one of them must be admitted despite
    // the full budget.
    EXPECT_EQ(customer.ReadStream(frame.size(), 10s), frame) << i;
  }
  // The dropped bytes show in shed_bytes and in a log line.
  EXPECT_GT(server_->dispatcher().shed_bytes(), 0u);
  EXPECT_NE(LogText().find("who does not read, dropped"), std::string::npos);
}

TEST_F(RelayServerTest, DataWritesAreCheckedBeforeTheirBatchIsRead) {
  StartRelay();
  TestPeer a = Peer(), b = Peer();
  MakePair(a, b);
  TestPeer impostor = Impostor(a);
  // The forged header announces a batch of 256 << 10, which is 262,144 bytes, the same as the
  // Content-Length of the HTTP request below.
  const protocol::DataWriteHeader forged{impostor.Header(protocol::kDataWrite), 256 << 10};

  // Direct port: refused on the header alone; the batch that follows is read away and the
  // connection goes on.
  RawSocket direct = *RawSocket::Connect(server_->direct_port());
  ASSERT_TRUE(direct.Send(forged.Encode()));
  // The refusal comes back before any of the batch is sent, so the relay decided on the header
  // alone.
  EXPECT_EQ(direct.Receive(protocol::kDataWriteAnswerSize, 10s),
            protocol::EncodeDataWriteAnswer(protocol::kDataWriteRefused));
  // The whole batch and then a probe follow; the probe's success answer shows the relay read past
  // the batch and still parses records on this connection.
  ASSERT_TRUE(direct.Send(std::string(256 << 10, 'x')));
  ASSERT_TRUE(direct.Send(std::string(4, '\0')));  // a probe
  auto probe = direct.Receive(72, 10s);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(protocol::AnswerHeader::Read(*probe)->ok());

  // HTTP: refused before the body, which is never read.
  RawSocket http = *RawSocket::Connect(server_->http_port());
  ASSERT_TRUE(http.Send("POST " + RequestTarget(forged.Encode()) +
                        " HTTP/1.1\r\nHost: x\r\nContent-Length: 262144\r\n\r\n"));
  // The 403 arrives although the request body is never sent.
  auto reply = http.ReceiveSome(4096, 10s);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->substr(0, 12), "HTTP/1.1 403");

  // The real writer's batch is charged to the budget while it is read.
  RawSocket writer = *RawSocket::Connect(server_->direct_port());
  // The header promises 100,000 bytes, but only 1,000 follow.
  ASSERT_TRUE(
      writer.Send(protocol::DataWriteHeader{a.Header(protocol::kDataWrite), 100000}.Encode()));
  ASSERT_TRUE(writer.Send(std::string(1000, 'x')));
  const ByteBudget& budget = server_->dispatcher().backlog_budget();
  // Polls for up to five seconds, 500 times 10 ms; a budget of 100,000 bytes or more while only
  // 1,000 have arrived shows the whole promised batch is charged before it is read.
  for (int i = 0; i < 500 && budget.used() < 100000; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(budget.used(), 100000u);
}

TEST_F(RelayServerTest, HalfSentRequestsMeetTheTransferTimeout) {
  // A ten-minute idle timeout cannot close anything within the test, so any close comes from the
  // 200 ms transfer timeout.
  options_.idle_timeout = 600s;
  options_.transfer_timeout = 200ms;
  StartRelay();
  // A whole record head that promises more than comes; then a data write whose batch stops.
  RawSocket half = *RawSocket::Connect(server_->direct_port());
  ASSERT_TRUE(half.Send(std::string("\x07\x00\x14\x00", 4)));
  // The 20 s bound on WaitClosed is far above the 200 ms timeout.
  EXPECT_TRUE(half.WaitClosed(20s));
  TestPeer a = Peer(), b = Peer();
  MakePair(a, b);
  RawSocket stalled = *RawSocket::Connect(server_->direct_port());
  ASSERT_TRUE(
      stalled.Send(protocol::DataWriteHeader{a.Header(protocol::kDataWrite), 100000}.Encode()));
  EXPECT_TRUE(stalled.WaitClosed(20s));
}

TEST_F(RelayServerTest, AnswersNotTakenCountAgainstTheBacklog) {
  // Worked: 4 << 20 is 4,194,304 bytes, room for about 83 frames of a little over 50,000 bytes.
  options_.backlog_bytes = 4 << 20;
  // A 64 KiB socket_buffer and a 30 s tunnel_wait keep the read below open while most of its
  // answer is still undelivered.
  options_.socket_buffer = 64 << 10;
  options_.tunnel_wait = 30s;
  StartRelay();
  TestPeer a = Peer(), b = Peer();
  MakePair(a, b);
  const std::string frame = MakeFrame(1, 2, 1, std::string(50000, 'x'));
  // 40 frames, about 2,000,000 bytes, now wait in b's backlog.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(a.Write(frame));
  auto session = server_->dispatcher().FindSession(a.session_id);
  // A tunnel read whose two-megabyte answer is never taken: it sticks in the capped buffers.
  RawSocket stuck = *RawSocket::Connect(server_->http_port());
  // The raw socket sends the GET and never reads the reply.
  ASSERT_TRUE(stuck.Send("GET " + RequestTarget(b.Header(protocol::kReadStream).Encode()) +
                         " HTTP/1.1\r\nHost: x\r\n\r\n"));
  // Waits up to five seconds for the relay to move b's whole backlog into the answer.
  for (int i = 0; i < 500 && session->backlog_bytes(2) > 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(session->backlog_bytes(2), 0u);
  // Another 60 frames are written while the first 40 are still in flight.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(a.Write(frame));
  // What is in flight still counts: about 43 of the 60 fit.
  EXPECT_LE(session->held_bytes(2), options_.backlog_bytes);
  // Worked: about 83 frames fit in 4 MiB, and with 40 in flight roughly 43 more can be held, so
  // fewer than 45 wait in the backlog and the held bytes stay within the limit.
  EXPECT_LT(session->backlog_bytes(2), 45 * frame.size());
}

TEST_F(RelayServerTest, FileboardUploadListDownloadRemove) {
  // A file above 20,000 bytes would be refused; the 16,000-byte file fits.
  options_.fileboard_max_file = 20000;
  StartRelay();
  TestPeer master = Peer(), customer = Peer(Channel::kHttp);
  MakePair(master, customer);
  EXPECT_EQ(Poll(master), protocol::kEventJoined);

  std::string content(16000, '\0');
  // i * 7 narrowed to a char varies from byte to byte, so a piece stored at the wrong offset would
  // show in the final comparison.
  for (size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  // Sends bytes offset up to offset + length of content as the body after the upload record, which
  // declares the full size; returns the relay's error text, empty on success.
  auto upload = [&](TestPeer& p, const std::string& name, uint32_t offset, uint32_t length) {
    protocol::UploadRequest r{p.Header(protocol::kFileboardUpload), name,
                              static_cast<uint32_t>(content.size()), offset, length};
    auto answer = p.Request(r.Encode(), 72, std::string_view(content).substr(offset, length));
    return answer ? protocol::AnswerHeader::Read(*answer)->error : std::string("no answer");
  };
  auto list = [&](TestPeer& p) {
    return protocol::ListAnswer::Decode(
               *p.Request(p.Header(protocol::kFileboardList).Encode(), 7072))
        ->text;
  };
  // After the first 7,000 bytes the list shows the name with ".incomplete" and 7,000; a piece at
  // 14,000 is refused now but accepted once bytes 7,000 to 14,000 are in, and 14,000 + 2,000
  // completes the 16,000 bytes.
  EXPECT_EQ(upload(customer, "report.pdf", 0, 7000), "");
  EXPECT_EQ(Poll(master), protocol::kEventFileboardChanged);
  EXPECT_EQ(list(master), "report.pdf.incomplete:7000");
  EXPECT_EQ(upload(customer, "report.pdf", 14000, 2000), "piece outside the file");
  // A name with a parent-directory part is refused.
  EXPECT_EQ(upload(customer, "../etc/passwd", 0, 7000), "invalid file name");
  EXPECT_EQ(upload(customer, "report.pdf", 7000, 7000), "");
  EXPECT_EQ(upload(customer, "report.pdf", 14000, 2000), "");
  EXPECT_EQ(Poll(master), protocol::kEventFileboardChanged);
  EXPECT_EQ(list(customer), "report.pdf:16000");

  std::string downloaded;
  // Downloads piece by piece from the current offset until all 16,000 bytes are in; each answer
  // must state the total and bring a non-empty piece, so the loop cannot spin.
  while (downloaded.size() < content.size()) {
    protocol::DownloadRequest r{master.Header(protocol::kFileboardDownload), "report.pdf",
                                static_cast<uint32_t>(downloaded.size())};
    auto answer = protocol::DownloadAnswer::Decode(*master.Request(r.Encode(), 7084));
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->total, content.size());
    ASSERT_FALSE(answer->piece.empty());
    downloaded += answer->piece;
  }
  EXPECT_EQ(downloaded, content);

  // Removal is a master action: refused for the customer, accepted for the master, after which the
  // list is empty.
  protocol::RemoveRequest by_customer{customer.Header(protocol::kFileboardRemove), "report.pdf"};
  EXPECT_FALSE(protocol::AnswerHeader::Read(*customer.Request(by_customer.Encode(), 72))->ok());
  protocol::RemoveRequest by_master{master.Header(protocol::kFileboardRemove), "report.pdf"};
  EXPECT_TRUE(protocol::AnswerHeader::Read(*master.Request(by_master.Encode(), 72))->ok());
  EXPECT_EQ(list(customer), "");

  EXPECT_EQ(upload(customer, "left.bin", 0, 100), "");
  // Uploads live under the data folder in fileboard and a folder named by the session id, which
  // closing the session removes.
  const fs::path board = data_ / "fileboard" / std::to_string(master.session_id);
  EXPECT_TRUE(fs::exists(board));
  EXPECT_TRUE(Simple(master, protocol::kCloseSession)->ok());
  EXPECT_FALSE(fs::exists(board)) << "the files go when the session ends";
}

TEST_F(RelayServerTest, ValuesAreKeptAcrossARestart) {
  StartRelay();
  TestPeer master = Peer();
  ASSERT_TRUE(master.Create("m", "pw")->ok());
  // Four raw bytes are stored under a name, with the token cleared as for every value request in
  // these tests.
  const std::string value("\x01\x00\x2c\x01", 4);
  protocol::StoreValueRequest store{master.Header(protocol::kStoreValue), "PC1920_CHILDPOS", value};
  store.header.token = 0;
  EXPECT_TRUE(protocol::AnswerHeader::Read(*master.Request(store.Encode(), 72))->ok());

  // Restarts on the same data folder; a different session then fetches the value, so it outlives
  // both the session and the relay that stored it.
  StartRelay();
  TestPeer other = Peer();
  ASSERT_TRUE(other.Create("m", "pw")->ok());
  protocol::FetchValueRequest fetch{other.Header(protocol::kFetchValue), "PC1920_CHILDPOS"};
  fetch.header.token = 0;
  auto fetched = protocol::FetchValueAnswer::Decode(*other.Request(fetch.Encode(), 104));
  ASSERT_TRUE(fetched);
  // Only the first four bytes are compared, since the fetched value may be longer than what was
  // stored.
  EXPECT_EQ(fetched->value.substr(0, 4), value);
  // A name never stored is answered with the success flag clear.
  protocol::FetchValueRequest missing{other.Header(protocol::kFetchValue), "PC1920_FILETRANSPOS"};
  missing.header.token = 0;
  EXPECT_FALSE(protocol::AnswerHeader::Read(*other.Request(missing.Encode(), 104))->ok());
}

TEST_F(RelayServerTest, SessionsAndValuesAreLimitedPerAddressAndSession) {
  // At most two sessions per address and two value names per session.
  options_.max_sessions_per_address = 2;
  options_.values_per_session = 2;
  options_.backoff_threshold = 100;  // only the session limit, not the back-off, refuses here
  StartRelay();
  TestPeer first = Peer(), second = Peer(), third = Peer(), elsewhere = Peer();
  ASSERT_TRUE(first.Create("m", "pw")->ok());
  ASSERT_TRUE(second.Create("m", "pw")->ok());
  EXPECT_EQ(third.Create("m", "pw")->error, "too many sessions from this address");
  elsewhere.source = "127.0.0.2";
  EXPECT_TRUE(elsewhere.Create("m", "pw")->ok());
  // Closing first's session frees its place, so third's retry succeeds.
  ASSERT_TRUE(Simple(first, protocol::kCloseSession)->ok());
  EXPECT_TRUE(third.Create("m", "pw")->ok()) << "an ended session frees its place";

  auto store = [](TestPeer& peer, const char* name) {
    protocol::StoreValueRequest request{peer.Header(protocol::kStoreValue), name, "v"};
    request.header.token = 0;
    return protocol::AnswerHeader::Read(*peer.Request(request.Encode(), 72))->error;
  };
  // Worked: second stores A and B, which reaches its two; C is refused, A again only replaces a
  // name it already has, and third's session has a count of its own.
  EXPECT_EQ(store(second, "A"), "");
  EXPECT_EQ(store(second, "B"), "");
  EXPECT_EQ(store(second, "C"), "too many values from this session");
  EXPECT_EQ(store(second, "A"), "") << "a name of its own may be stored again";
  EXPECT_EQ(store(third, "C"), "") << "another session has its own quota";
}

TEST_F(RelayServerTest, MetricsPageCountsWhatHappened) {
  // Port 0 here too; the bound port is read back through metrics_port().
  options_.metrics = "127.0.0.1:0";
  StartRelay();
  ASSERT_NE(server_->metrics_port(), 0);
  TestPeer a = Peer(), b = Peer();
  MakePair(a, b);
  // One wrong password brings the join_failed refusal count to 1.
  EXPECT_EQ(b.Join(a.session_id, "x", "wrong")->error, "bad password");
  ASSERT_TRUE(a.Write(MakeFrame(1, 2, 1, std::string(1000, 'm'))));
  // The metrics page is fetched over plain HTTP on its own port.
  auto page = HttpRequest(server_->metrics_port(), "GET", "/metrics");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // The budget line expects 1,073,741,824 bytes, which is 1 << 30.
  for (const char* line : {"vqr_relay_sessions 1\n", "vqr_relay_participants 2\n",
                           "vqr_relay_refusals_total{reason=\"join_failed\"} 1\n",
                           "vqr_relay_backlog_budget_bytes 1073741824\n",
                           "# TYPE vqr_relay_sent_bytes_total counter\n"}) {
    EXPECT_NE(page->body.find(line), std::string::npos) << line;
  }
  // The frame waits for its reader: its bytes are held.
  EXPECT_EQ(page->body.find("vqr_relay_backlog_bytes 0\n"), std::string::npos);
  // The direct port has received the requests and the frame, so its byte counter must not read 0.
  EXPECT_EQ(page->body.find("vqr_relay_received_bytes_total{port=\"direct\"} 0\n"),
            std::string::npos);
  // Any path other than /metrics gets 404.
  EXPECT_EQ(HttpRequest(server_->metrics_port(), "GET", "/other")->status, 404);
}

TEST_F(RelayServerTest, MalformedInputIsRefusedAndTheRelayCarriesOn) {
  StartRelay();
  const uint16_t port = server_->direct_port();
  // Each case is one record over which the relay must end the connection.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"unknown type", std::string("\x63\x00\x00\x00", 4)},
      {"impossible sealed length", std::string("\xF3\xFF\x11\x00", 4)},
      {"huge sealed length", std::string("\xF3\xFF\x00\xF0", 4)},
      {"data write beyond the batch limit",
       protocol::DataWriteHeader{protocol::RequestHeader{protocol::kDataWrite, 1, 2, 3}, 0x7FFFFFFF}
           .Encode()},
      {"upload piece beyond its limit",
       protocol::UploadRequest{protocol::RequestHeader{protocol::kFileboardUpload, 1, 2, 3}, "a", 1,
                               0, 0x100000}
           .Encode()},
  };
  // Each case gets a new connection, so each close is caused by that case alone.
  for (const Case& c : cases) {
    RawSocket raw = *RawSocket::Connect(port);
    ASSERT_TRUE(raw.Send(c.bytes));
    EXPECT_TRUE(raw.WaitClosed(5s)) << c.what;
  }

  // A sealed request for a session the relay does not know gets bytes of the sealed answer's
  // length that do not unseal.
  TestPeer nobody = Peer();
  // No session has been created in this test yet, so session 12345 does not exist.
  nobody.session_id = 12345;
  nobody.participant_id = 2;
  protocol::FetchValueRequest fetch{nobody.Header(protocol::kFetchValue), "x"};
  // RawRequest returns the reply bytes without unsealing them.
  auto raw_answer = nobody.RawRequest(fetch.Encode(), 104);
  ASSERT_TRUE(raw_answer);
  // The reply has the length the test expects of a sealed answer, 112 bytes, yet unsealing it
  // gives nothing.
  EXPECT_EQ(raw_answer->size(), 112u);
  EXPECT_EQ(nobody.cipher().DecryptReply(*raw_answer).size(), 0u);

  // A sealed request with bytes after it that it does not take is refused, not answered sealed.
  TestPeer master = Peer();
  ASSERT_TRUE(master.Create("m", "pw")->ok());
  protocol::FetchValueRequest with_extra{master.Header(protocol::kFetchValue), "x"};
  // The token is cleared as for other value requests, then the master's cipher seals the record.
  with_extra.header.token = 0;
  auto sealed = master.cipher().EncryptRequest(with_extra.Encode(), 104);
  ASSERT_TRUE(sealed && sealed->enciphered);
  // The sealed record goes in the request target and "extra" as the body; the relay answers 400
  // instead of a sealed answer.
  EXPECT_EQ(
      HttpRequest(server_->http_port(), "POST", RequestTarget(sealed->record), "extra")->status,
      400);

  const uint16_t http = server_->http_port();
  // Each GET target with its expected status: a malformed target, an unknown type, a data write
  // for a session that does not exist, and a path the relay does not serve.
  for (auto [target, status] : std::vector<std::pair<std::string, int>>{
           {"/req?***:1", 400},
           {RequestTarget(std::string("\x63\x00\x00\x00", 4)), 400},
           // The writer is checked before its batch: no such session.
           {RequestTarget(protocol::DataWriteHeader{
                protocol::RequestHeader{protocol::kDataWrite, 1, 2, 3}, 10}
                              .Encode()),
            403},
           {"/nothing/here", 404}}) {
    auto reply = HttpRequest(http, "GET", target);
    ASSERT_TRUE(reply) << target;
    EXPECT_EQ(reply->status, status) << target;
  }
  RawSocket too_large = *RawSocket::Connect(http);
  // A probe announcing a 3,000,000-byte body is refused with 413 and the connection is closed,
  // before any of the body is sent.
  ASSERT_TRUE(too_large.Send("POST " + RequestTarget(std::string(4, '\0')) +
                             " HTTP/1.1\r\nHost: x\r\nContent-Length: 3000000\r\n\r\n"));
  auto refused = too_large.ReceiveSome(4096, 5s);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->substr(0, 12), "HTTP/1.1 413");
  EXPECT_TRUE(too_large.WaitClosed(5s));

  // Still answering, on both ports.
  EXPECT_TRUE(protocol::AnswerHeader::Read(*Peer().Request(std::string(4, '\0'), 72))->ok());
  auto reply = HttpRequest(http, "GET", RequestTarget(std::string(4, '\0')));
  ASSERT_TRUE(reply);
  // Over HTTP the answer comes back in Base64 in the body and decodes to the same 72 bytes as on
  // the direct port.
  EXPECT_EQ(wire::Base64Decode(reply->body).bytes.size(), 72u);
}

TEST_F(RelayServerTest, SilentAndHalfSentConnectionsAreClosed) {
  // A 300 ms idle timeout closes both sockets well within their five-second wait.
  options_.idle_timeout = 300ms;
  StartRelay();
  for (uint16_t port : {server_->direct_port(), server_->http_port()}) {
    // One connection sends nothing, the other sends two bytes and stops.
    RawSocket silent = *RawSocket::Connect(port);
    RawSocket half = *RawSocket::Connect(port);
    ASSERT_TRUE(half.Send(std::string("\x02\x00", 2)));  // half a record head, or of a request line
    EXPECT_TRUE(silent.WaitClosed(5s)) << port;
    EXPECT_TRUE(half.WaitClosed(5s)) << port;
  }
  // The relay lets go of each connection just after closing it.
  for (int i = 0; i < 100 && server_->open_connections() > 0; ++i)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(server_->open_connections(), 0u);
}

TEST_F(RelayServerTest, HttpKeepAliveAndExpectContinue) {
  StartRelay();
  RawSocket raw = *RawSocket::Connect(server_->http_port());
  const std::string probe = RequestTarget(std::string(4, '\0'));
  // A POST with Expect: 100-continue and an empty body; the relay must send the interim 100
  // Continue line before the final reply.
  ASSERT_TRUE(
      raw.Send("POST " + probe +
               " HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 0\r\n\r\n"));
  auto first = raw.ReceiveSome(4096, 5s);
  ASSERT_TRUE(first);
  EXPECT_NE(first->find("100 Continue"), std::string::npos);
  std::string all = *first;
  // Reads on until the body after the 200 reply's header contains "AAAA", so the whole first reply
  // has arrived before the second request and the second read sees only its own reply.
  while (all.find("AAAA", all.find("\r\n\r\n", all.find("200"))) == std::string::npos) {
    auto more = raw.ReceiveSome(4096, 5s);
    ASSERT_TRUE(more && !more->empty());
    all += *more;
  }
  EXPECT_NE(all.find("HTTP/1.1 200"), std::string::npos);
  // A second request on the same connection.
  ASSERT_TRUE(raw.Send("GET " + probe + " HTTP/1.1\r\nHost: x\r\n\r\n"));
  auto second = raw.ReceiveSome(4096, 5s);
  ASSERT_TRUE(second);
  EXPECT_NE(second->find("HTTP/1.1 200"), std::string::npos);
}

TEST_F(RelayServerTest, ServesTheServerListAndProgramDownloads) {
  const fs::path list = data_ / "servers.txt";
  // Places a server list file and one program file under download, then a version folder, then
  // another folder, in the data folder before the relay starts.
  fs::create_directories(data_ / "download" / "2.24" / "acme");
  // The server list must be served byte for byte, CR LF line ends included.
  std::ofstream(list) << "10000-99999:relay1;relay2\r\ntunnel\r\n";
  std::ofstream(data_ / "download" / "2.24" / "acme" / "vqr_k", std::ios::binary) << std::string(
      "\x7f"
      "ELF program",
      12);
  options_.server_list = list.string();
  StartRelay();
  const uint16_t http = server_->http_port();
  // The query string on servers.php does not change the answer.
  auto servers = HttpRequest(http, "GET", "/servers.php?id=1&tmp=5");
  ASSERT_TRUE(servers);
  EXPECT_EQ(servers->status, 200);
  EXPECT_EQ(servers->body, "10000-99999:relay1;relay2\r\ntunnel\r\n");
  auto program = HttpRequest(http, "GET", "/download/2.24/acme/vqr_k");
  ASSERT_TRUE(program);
  EXPECT_EQ(program->status, 200);
  EXPECT_EQ(program->body, std::string("\x7f"
                                       "ELF program",
                                       12));
  // A version folder that does not exist gives 404, and so does a path with a parent-directory
  // part.
  EXPECT_EQ(HttpRequest(http, "GET", "/download/2.25/acme/vqr_k")->status, 404);
  EXPECT_EQ(HttpRequest(http, "GET", "/download/../servers.txt/acme/vqr_k")->status, 404);
}

namespace guessing {

// The event a poll of `peer` answers with: code and text; code -1 when the poll failed.
protocol::EventPollAnswer PollEvent(TestPeer& peer) {
  // Like Poll but keeps the event's text, which JoinsIntoOwnSessionDoNotLiftTheBackOffOnAnother
  // checks for the guesser's address.
  auto answer = peer.Request(peer.Header(protocol::kEventPoll).Encode(),
                             protocol::AnswerSize(protocol::kEventPoll));
  auto event = answer ? protocol::EventPollAnswer::Decode(*answer) : std::nullopt;
  // Returns {-1, ""} when no answer came or it did not decode, so callers can compare codes
  // without unwrapping an optional.
  return event ? *event : protocol::EventPollAnswer{-1, ""};
}

}  // namespace guessing

TEST_F(RelayServerTest, JoinsIntoOwnSessionDoNotLiftTheBackOffOnAnother) {
  // A 60 s first back-off keeps the block in force for the whole test.
  options_.backoff_initial = 60s;
  StartRelay();
  TestPeer victim = Peer(), own = Peer(), guesser = Peer();
  ASSERT_TRUE(victim.Create("victim", "secret")->ok());
  ASSERT_TRUE(own.Create("own", "mine")->ok());

  // Four wrong guesses, a join into the guesser's own session and a leave, three times over: only
  // the threshold's worth of passwords is ever compared.
  int compared = 0, guess = 0;
  std::string last_error;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      last_error = guesser.Join(victim.session_id, "g", "guess" + std::to_string(++guess))->error;
      if (last_error == "bad password") ++compared;
    }
    // joiner comes from the same address as the guesser; its join with the right password into
    // own's session succeeds, and then it leaves.
    TestPeer joiner = Peer();
    ASSERT_TRUE(joiner.Join(own.session_id, "g", "mine")->ok());
    EXPECT_TRUE(Simple(joiner, protocol::kLeave)->ok());
  }
  EXPECT_EQ(compared, 5);
  EXPECT_EQ(last_error, "too many failed attempts, try again later");
  // Once the address is blocked for this session, even the right password is refused.
  EXPECT_EQ(guesser.Join(victim.session_id, "g", "secret")->error, last_error);
  // The log names both the blocked address and the session it is blocked from.
  EXPECT_NE(LogText().find("session " + std::to_string(victim.session_id) +
                           ": address 127.0.0.1 blocked from joining it"),
            std::string::npos);

  // The victim's master hears of the failures, once per address while unread; the owner of the
  // session that was joined hears of none.
  const protocol::EventPollAnswer told = guessing::PollEvent(victim);
  EXPECT_EQ(told.code, protocol::kEventJoinFailed);
  EXPECT_EQ(told.text, "127.0.0.1");
  EXPECT_EQ(guessing::PollEvent(victim).code, protocol::kEventNone);
  // Drains own's events until none is left; none may be a join failure, and a failed poll stops
  // the test instead of looping on -1.
  for (protocol::EventPollAnswer e = guessing::PollEvent(own); e.code != protocol::kEventNone;
       e = guessing::PollEvent(own)) {
    ASSERT_NE(e.code, -1);
    EXPECT_NE(e.code, protocol::kEventJoinFailed);
  }
}

TEST_F(RelayServerTest, SweepsGetOneAnswerAndCountInTheGuard) {
  options_.backoff_initial = 60s;
  StartRelay();
  TestPeer master = Peer(), customer = Peer();
  MakePair(master, customer);
  // Picks an unused id the same way as JoinErrorsAndPasswordRules.
  const uint32_t missing = master.session_id == 99999 ? 99998 : master.session_id + 1;

  // Every request that needs a participant, for a missing session, for the live one with a wrong
  // token, and for the live one with no token: the same bytes come back.
  struct Probe {
    const char* what;
    uint32_t session_id;
    uint32_t token;
  };
  // Three probes: a missing session, the live one with another token, and the live one with no
  // token.
  const Probe probes[] = {{"missing session", missing, 77},
                          {"wrong token", master.session_id, master.token ^ customer.token ^ 5},
                          {"no token", master.session_id, 0}};
  int sent = 0;
  // Worked: seven request types times three probes make 21 requests, each counted in sent.
  for (int type :
       {protocol::kEventPoll, protocol::kParticipantList, protocol::kLeave, protocol::kCloseSession,
        protocol::kKeepAlive, protocol::kParticipantNames, protocol::kFileboardList}) {
    std::optional<std::string> first;
    for (const Probe& probe : probes) {
      TestPeer prober = Peer();
      prober.session_id = probe.session_id;
      // Every probe claims participant 1.
      prober.participant_id = 1;
      prober.token = probe.token;
      auto answer = prober.Request(prober.Header(type).Encode(), protocol::AnswerSize(type));
      ++sent;
      ASSERT_TRUE(answer) << type << " " << probe.what;
      EXPECT_EQ(protocol::AnswerHeader::Read(*answer)->error, "invalid session id")
          << type << " " << probe.what;
      if (!first) first = answer;
      // Every answer after the first must equal the first one byte for byte, so the answer does
      // not show which of the three cases was hit.
      EXPECT_EQ(*answer, *first) << type << " " << probe.what;
    }
  }
  EXPECT_TRUE(Simple(master, protocol::kKeepAlive)->ok())
      << "the probes must not have harmed the session";
  // 21 failed requests stay below the block.
  EXPECT_EQ(LogText().find("blocked"), std::string::npos) << "not yet at the threshold";

  // Data writes and read streams with wrong tokens count too; at 64 the address is blocked, and
  // joins from it are refused as after wrong passwords.
  TestPeer writer = Impostor(customer);
  // Wrong-token writes carry the count from 21 up to 63; none is accepted and the log still shows
  // no block.
  for (; sent < 63; ++sent) EXPECT_FALSE(writer.Write(MakeFrame(2, 1, 1, "x")));
  EXPECT_EQ(LogText().find("blocked"), std::string::npos);
  // The wrong-token read stream is the 64th failed request. The stream yields nothing, and the
  // relay logs the block from its own thread, so the log is polled for up to five seconds.
  ASSERT_TRUE(writer.OpenReadStream());
  EXPECT_TRUE(writer.ReadStream(1, 5s) == std::nullopt);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (LogText().find("blocked") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_NE(LogText().find("address 127.0.0.1 blocked: too many requests"), std::string::npos);
  // A join with the right password from the blocked address gets the same refusal as after wrong
  // passwords.
  EXPECT_EQ(Peer().Join(master.session_id, "c", "pw")->error,
            "too many failed attempts, try again later");
}

TEST_F(RelayServerTest, ForgedMasterActionsAreRefused) {
  StartRelay();
  TestPeer master = Peer(), customer = Peer();
  // The session starts with the password "old", which the end of the test expects to still work.
  MakePair(master, customer, "old");
  protocol::UploadRequest upload{master.Header(protocol::kFileboardUpload), "notes.txt", 5, 0, 5};
  // The master puts a five-byte file on the board, checked again after the forgeries.
  ASSERT_TRUE(protocol::AnswerHeader::Read(*master.Request(upload.Encode(), 72, "hello"))->ok());

  // The customer holds the session key, so it can seal anything; it names the master as sender.
  auto as_master = [&](int type, uint32_t token) {
    protocol::RequestHeader h = customer.Header(type);
    h.participant_id = master.participant_id;
    h.token = token;
    return h;
  };
  struct Forgery {
    const char* what;
    std::string record;
    size_t answer_size;
    const char* error;
  };
  // Each forgery with the error text its answer must carry.
  const Forgery forgeries[] = {
      {"set password, no token",
       protocol::SetPasswordRequest{as_master(protocol::kSetPassword, 0), "taken"}.Encode(), 72,
       "session token required"},
      {"set password, own token",
       protocol::SetPasswordRequest{as_master(protocol::kSetPassword, customer.token), "taken"}
           .Encode(),
       72, "not a participant of this session"},
      {"rename the master, no token",
       protocol::ParticipantUpdateRequest{as_master(protocol::kParticipantUpdate, 0), "evil", 0, 0}
           .Encode(),
       72, "session token required"},
      {"remove a file, no token",
       protocol::RemoveRequest{as_master(protocol::kFileboardRemove, 0), "notes.txt"}.Encode(), 72,
       "invalid session id"},
      {"remove a file, own token",
       protocol::RemoveRequest{customer.Header(protocol::kFileboardRemove), "notes.txt"}.Encode(),
       72, "only the session master may do this"},
      {"close, no token", as_master(protocol::kCloseSession, 0).Encode(), 72, "invalid session id"},
  };
  for (const Forgery& f : forgeries) {
    auto answer = customer.Request(f.record, f.answer_size);
    ASSERT_TRUE(answer) << f.what;
    EXPECT_EQ(protocol::AnswerHeader::Read(*answer)->error, f.error) << f.what;
  }
  // Nothing changed: the old password works, the file is there, the master keeps its name.
  EXPECT_TRUE(Peer().Join(master.session_id, "third", "old")->ok());
  auto list = protocol::ListAnswer::Decode(
      *master.Request(master.Header(protocol::kFileboardList).Encode(), 7072));
  EXPECT_EQ(list->text, "notes.txt:5");
  auto names = protocol::ParticipantNamesAnswer::Decode(
      *master.Request(master.Header(protocol::kParticipantNames).Encode(), 1676));
  EXPECT_EQ(names->entries[0].user_name, "master");

  // With its token the master may, and the log names it by the token it showed.
  auto set = master.Request(
      protocol::SetPasswordRequest{master.Header(protocol::kSetPassword), "new"}.Encode(), 72);
  EXPECT_TRUE(protocol::AnswerHeader::Read(*set)->ok());
  EXPECT_NE(LogText().find("password changed by the master, participant 1"), std::string::npos);
  EXPECT_TRUE(Peer().Join(master.session_id, "fourth", "new")->ok());
}

TEST_F(RelayServerTest, NamesAreEscapedAndRepeatedRefusalsAreNotAllLogged) {
  StartRelay();
  TestPeer master = Peer(), guesser = Peer();
  ASSERT_TRUE(master.Create("master", "right")->ok());
  // A CSI (C1 control 0x9B), a Latin-1 letter, a line end, a quote and a backslash.
  const std::string name =
      "Eve\x9b"
      "31m\xe9\n\"\\";
  // The join is refused, and the log shows the name in quotes with each of those bytes written as
  // \x and two hex digits, so no raw control byte or line break reaches the log.
  EXPECT_EQ(guesser.Join(master.session_id, name, "wrong")->error, "bad password");
  EXPECT_NE(LogText().find("\"Eve\\x9B31m\\xE9\\x0A\\x22\\x5C\""), std::string::npos) << LogText();

  // A thousand refused joins from one address leave at most the address's share of lines.
  for (int i = 0; i < 1000; ++i) {
    ASSERT_FALSE(guesser.Join(master.session_id, "g", "wrong")->ok());
  }
  const std::string log = LogText();
  size_t refusal_lines = 0;
  // Counts every ": join " in the whole log, the first refusal's line included.
  for (size_t at = log.find(": join "); at != std::string::npos; at = log.find(": join ", at + 1)) {
    ++refusal_lines;
  }
  // Exactly 20 lines, although 1,001 joins were refused.
  EXPECT_EQ(refusal_lines, 20u) << log;
}

// An unattended computer: its registration, its held poll, a supporter's connect and the join
// with the one-time password.
class ComputerTest : public RelayServerTest {
 protected:
  // Registers `id` with the key of `password`; the token, or 0 with the error in `*error`.
  uint32_t Register(TestPeer& computer, uint32_t id, std::string_view password,
                    std::string* error = nullptr) {
    // The registration is a login request of the register type; the computer id goes in session_id
    // and the password field carries AccessKey of id and password, not the password itself.
    protocol::LoginRequest request;
    request.type = protocol::kRegisterComputer;
    request.session_id = id;
    request.password = protocol::AccessKey(id, password);
    request.user_name = "computer";
    auto answer = computer.Request(request.Encode(), protocol::AnswerSize(request.type));
    if (!answer) return 0;
    // The error text is read before decoding, so it is filled in even when registration fails.
    if (error) *error = protocol::AnswerHeader::Read(*answer)->error;
    auto registered = protocol::RegisterAnswer::Decode(*answer);
    // Returns 0 when the answer does not decode as a registration.
    return registered ? registered->token : 0;
  }
  // A connect from a new peer.
  std::optional<protocol::AnswerHeader> Supporter(uint32_t id, std::string_view user,
                                                  std::string_view password) {
    // A fresh peer for each call, so each connect comes from a new client.
    TestPeer peer = Peer();
    return peer.Connect(id, user, password);
  }
  // One poll of `id` with `token`: the offer, or nullopt when it was refused.
  std::optional<protocol::ComputerOffer> PollOnce(TestPeer& computer, uint32_t id, uint32_t token) {
    // The poll header carries the computer id and its token, with participant id 0.
    protocol::RequestHeader head{protocol::kComputerPoll, id, token, 0};
    auto answer = computer.Request(head.Encode(), protocol::AnswerSize(protocol::kComputerPoll));
    if (!answer) return std::nullopt;
    return protocol::ComputerOffer::Decode(*answer);
  }
};

TEST_F(ComputerTest, SupporterReachesARegisteredComputer) {
  options_.poll_wait = 5s;
  StartRelay();
  constexpr uint32_t kId = 123456789;
  TestPeer computer = Peer(), supporter = Peer(), other = Peer();
  const uint32_t token = Register(computer, kId, "access pw");
  ASSERT_NE(token, 0u);
  // The same ID with another key is someone else's computer.
  std::string error;
  // Registering the same id with another password fails with "bad password" and gives no token.
  EXPECT_EQ(Register(other, kId, "mine now", &error), 0u);
  EXPECT_EQ(error, "bad password");
  // A poll with a wrong token is refused.
  EXPECT_FALSE(PollOnce(other, kId, token ^ 1)) << "a poll with a wrong token";

  // The poll is held until the supporter connects.
  auto offer = std::async(std::launch::async, [&] { return PollOnce(computer, kId, token); });
  ASSERT_TRUE(supporter.Connect(kId, "supporter", "access pw")->ok());
  // The supporter becomes participant 1, the master of the new session.
  EXPECT_EQ(supporter.participant_id, 1u);
  ASSERT_EQ(offer.wait_for(5s), std::future_status::ready);
  const auto given = offer.get();
  ASSERT_TRUE(given);
  EXPECT_EQ(given->session_id, supporter.session_id);
  // The offer names the supporter's session and carries a 20-byte one-time password.
  EXPECT_EQ(given->password.size(), 20u);

  // The one-time password lets in the computer once; the supporter stays master.
  TestPeer client = Peer(), late = Peer();
  ASSERT_TRUE(client.Join(given->session_id, "client", given->password)->ok());
  // The one-time password works once; a second use is answered "password required".
  EXPECT_EQ(late.Join(given->session_id, "late", given->password)->error, "password required");
  auto list = protocol::ParticipantListAnswer::Decode(
      *client.Request(client.Header(protocol::kParticipantList).Encode(), 1292));
  ASSERT_TRUE(list);
  ASSERT_EQ(list->entries.size(), 2u);
  // The computer that joined with the offer is not master; the supporter keeps that role.
  EXPECT_TRUE(list->entries[0].master);
  EXPECT_EQ(list->entries[0].user_name, "supporter");

  // A poll with nothing asked for is answered empty after the wait; a second registration with
  // the right key replaces the first one's token.
  const uint32_t renewed = Register(computer, kId, "access pw");
  ASSERT_NE(renewed, 0u);
  EXPECT_FALSE(PollOnce(computer, kId, token));
  // The right id with a wrong password gives "bad password"; an id never registered gives "unknown
  // computer".
  EXPECT_EQ(Supporter(kId, "nobody", "x")->error, "bad password");
  EXPECT_EQ(Supporter(987654321, "nobody", "x")->error, "unknown computer");
  EXPECT_EQ(LogText().find("access pw"), std::string::npos) << "a password reached the log";
}

TEST_F(ComputerTest, GuessesBackOffAndOneSuccessDoesNotLiftTheBlock) {
  options_.backoff_initial = 60s;
  StartRelay();
  // Two computers: the one the guesses aim at, and the guesser's own.
  constexpr uint32_t kVictim = 111111111, kOwn = 222222222;
  TestPeer victim = Peer(), own = Peer();
  ASSERT_NE(Register(victim, kVictim, "secret"), 0u);
  const uint32_t own_token = Register(own, kOwn, "mine");
  ASSERT_NE(own_token, 0u);

  // Four wrong guesses and a connect to the guesser's own computer, twice over: only the
  // threshold's worth of passwords is ever compared.
  int compared = 0, guess = 0;
  std::string last_error;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      last_error = Supporter(kVictim, "g", "guess" + std::to_string(++guess))->error;
      if (last_error == "bad password") ++compared;
    }
    // own's poll must be pending for the connect to produce an offer; get() waits for it.
    auto own_poll = std::async(std::launch::async, [&] { return PollOnce(own, kOwn, own_token); });
    TestPeer sup = Peer();
    EXPECT_TRUE(sup.Connect(kOwn, "g", "mine")->ok());
    EXPECT_TRUE(own_poll.get());
  }
  EXPECT_EQ(compared, 5);
  EXPECT_EQ(last_error, "too many failed attempts, try again later");
  EXPECT_EQ(Supporter(kVictim, "g", "secret")->error, last_error);
  // Registering over the victim's ID is guessing too.
  std::string error;
  // Registering over the blocked id, even with the right key, is refused with the back-off text.
  EXPECT_EQ(Register(own, kVictim, "secret", &error), 0u);
  EXPECT_EQ(error, "too many failed attempts, try again later");
}

}  // namespace
}  // namespace vqr::relay

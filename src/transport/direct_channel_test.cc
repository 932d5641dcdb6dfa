/*
 * Tests the direct channel against a loopback relay and against scripted servers that answer in
 * pieces, drop connections or stay away: messages in both directions, a write that completes only
 * after its whole answer, a failed write sent again, a read stream reopened mid-frame, and reading
 * that stops for good. ChannelTest builds the connection manager, the packet layer and the channel
 * on one completion worker. It keeps log lines and received messages under one mutex, so tests
 * wait for log lines through Count polling or for messages through WaitForMessages. Each scripted
 * relay loops over ReadRequest and answers probes with ProbeAnswer before handling the request it
 * cares about.
 */
#include "transport/direct_channel.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "app/session_state.h"
#include "protocol/record_fields.h"
#include "protocol/session_records.h"
#include "protocol/stream_records.h"
#include "relay/testing/test_peer.h"
#include "transport/testing/cutting_proxy.h"
#include "transport/testing/loopback_relay.h"
#include "transport/testing/recording_status.h"
#include "transport/testing/scripted_server.h"
#include "wire/frame_header.h"
#include "wire/key_transport.h"
#include "wire/testing/fake_packet_layer_host.h"

namespace vqr::transport {
namespace {

using namespace std::chrono_literals;
using testing::ReadExactly;
using testing::WriteAll;

// One request as a scripted relay reads it: its type and all its bytes (a data write's batch
// included).
struct Request {
  // -1 is never a request type, so a Request that was never filled in cannot be taken for a real
  // one.
  int type = -1;
  std::string bytes;
};

// Reads the 2-byte type, then the rest of the header by type: 2 more bytes for a probe, 18 for a
// data write and 14 for a read stream. A data write also carries its batch, whose length is the
// U32 at offset 16 of the 20 header bytes, so a 5-byte batch makes a 25-byte request. An unknown
// type or a closed socket gives nullopt, which ends the script's loop.
std::optional<Request> ReadRequest(int fd) {
  auto head = ReadExactly(fd, 2);
  if (!head) return std::nullopt;
  Request request{LoadI16(*head, 0), *head};
  const size_t rest = request.type == protocol::kProbe        ? 2
                      : request.type == protocol::kDataWrite  ? 18
                      : request.type == protocol::kReadStream ? 14
                                                              : 0;
  if (rest == 0) return std::nullopt;
  auto more = ReadExactly(fd, rest);
  if (!more) return std::nullopt;
  request.bytes += *more;
  if (request.type == protocol::kDataWrite) {
    auto batch = ReadExactly(fd, LoadU32(request.bytes, 16));
    if (!batch) return std::nullopt;
    request.bytes += *batch;
  }
  return request;
}

// The answer is 72 zero bytes with its own size, 72, stored at offset 4.
std::string ProbeAnswer() {
  std::string answer(72, '\0');
  StoreI32(answer, 4, 72);
  return answer;
}

// A data frame from `sender` carrying `message`, sealed with `cipher` as one chunk.
std::string SealedFrame(const wire::Cipher& cipher, uint8_t sender, uint8_t destination,
                        uint32_t sequence, std::string_view message) {
  // The whole message is encrypted as one buffer and wrapped in a single frame, so the receiver
  // needs no chunk reassembly within one stream.
  return relay::testing::MakeFrame(sender, destination, sequence, cipher.EncryptBuffer(message));
}

// The client side: a connection manager, a packet layer and the channel, with the login values
// of participant 1 in session 777.
class ChannelTest : public ::testing::Test {
 protected:
  // A 20 ms reconnect wait keeps the reconnect tests quick. The 5 s socket timeout stays well
  // above anything a test waits for.
  ChannelTest() {
    settings_.reconnect_wait = 20ms;
    settings_.socket_timeout = 5000ms;
    timings_.writer_idle_wait = 50ms;
  }
  // Tests that stop early on a failed ASSERT still shut down here in the required order.
  ~ChannelTest() override { Stop(); }

  void Start(const std::string& host) {
    // The manager runs on the worker's context, and the worker is started only after the packet
    // layer has its channel. The channel's own Start comes last, once the worker runs, as the
    // header requires.
    manager_ = std::make_unique<ConnectionManager>(ConnectionDeps{
        worker_.context(), cipher_, host_, status_, clock_, Sink(), "Connection lost", settings_});
    manager_->SetRelayHosts(host, host);
    wire::PacketLayerCallbacks callbacks;
    callbacks.message_handler = [this](int16_t type, std::string_view message, uint8_t sender) {
      // Type 0 messages are not recorded, so WaitForMessages counts only the others.
      if (type == 0) return;
      std::lock_guard lock(mutex_);
      messages_.push_back({sender, std::string(message)});
      arrived_.notify_all();
    };
    callbacks.reconnect = [this] { manager_->Reconnect(); };
    callbacks.link_works = [this] { manager_->LinkWorks(); };
    packets_ = std::make_unique<wire::PacketLayer>(host_, cipher_, clock_, callbacks, timings_);
    channel_ = std::make_unique<DirectChannel>(
        worker_, *manager_, *packets_, [this] { return ids_; }, Sink());
    packets_->Start();
    packets_->SetChannel(channel_.get());
    worker_.Start();
    channel_->Start();
  }
  // The reconnect policy is stopped first so that no channel thread is left in a reconnect wait
  // when channel_->Stop joins it. The worker is stopped only after the connections are closed. The
  // zero check then confirms that every I/O buffer the channel allocated was freed.
  void Stop() {
    if (!channel_) return;
    manager_->policy().Stop();
    channel_->Stop();
    packets_->Stop(false);
    manager_->CloseAllConnections();
    worker_.Stop();
    EXPECT_EQ(channel_->io_bytes_allocated(), 0);
    channel_.reset();
    packets_.reset();
    manager_.reset();
  }
  LogSink Sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      lines_.emplace_back(line);
    };
  }
  // rfind(prefix, 0) == 0 is a starts-with test, so every line beginning with the prefix counts
  // once.
  int Count(std::string_view prefix) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::string& line : lines_) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Waits until `n` messages arrived; returns them.
  std::vector<std::pair<int, std::string>> WaitForMessages(size_t n) {
    std::unique_lock lock(mutex_);
    // After 20 s this returns whatever has arrived, so callers check the size themselves.
    arrived_.wait_for(lock, 20s, [&] { return messages_.size() >= n; });
    return messages_;
  }

  CompletionWorker worker_;
  wire::Cipher cipher_;
  wire::FakePacketLayerHost host_;
  testing::RecordingStatus status_;
  wire::SteadyClock clock_;
  TransportSettings settings_;
  wire::PacketLayerTimings timings_;
  // Session 777, token 4242, participant 1; the read-stream test expects exactly these in each
  // read request header.
  LoginIds ids_{777, 4242, 1};
  std::unique_ptr<ConnectionManager> manager_;
  std::unique_ptr<wire::PacketLayer> packets_;
  std::unique_ptr<DirectChannel> channel_;

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> lines_;
  std::vector<std::pair<int, std::string>> messages_;
};

TEST_F(ChannelTest, MessagesTravelBothWaysThroughTheRelay) {
  testing::LoopbackRelay relay;
  std::string error;
  ASSERT_TRUE(relay.Start(&error)) << error;
  Start(relay.HostText());
  // This side creates the session through its own connection manager.
  wire::KeyTransport keys;
  protocol::LoginRequest create;
  create.type = protocol::kCreateSession;
  create.password = "pw";
  create.user_name = "master";
  create.public_key = keys.MakeKeyPair();
  // The session is created through a pooled connection of the client's own manager. Its answer
  // supplies the session key and the login values that the channel's stream records then use.
  RelayConnection* slot = manager_->AcquireConnection();
  std::string answer;
  ASSERT_TRUE(manager_->RequestAndAnswer(*slot, create.Encode(), 220, &answer));
  manager_->ReleaseConnection(slot);
  auto login = protocol::LoginAnswer::Decode(answer);
  ASSERT_TRUE(login);
  keys.UnwrapSessionKey(login->wrapped_key, cipher_);
  ids_ = LoginIds{login->session_id, login->token, login->participant_id};
  host_.own_id = static_cast<uint8_t>(login->participant_id);

  relay::testing::TestPeer peer(relay.direct_port(), relay.http_port());
  auto joined = peer.Join(login->session_id, "customer", "pw");
  ASSERT_TRUE(joined && joined->ok());
  ASSERT_TRUE(peer.OpenReadStream());
  const auto peer_id = static_cast<uint8_t>(peer.participant_id);
  packets_->OpenParticipantSlot(peer_id);

  // Written: each message arrives at the peer as a frame it can unseal.
  std::string big(120000, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i % 253);
  ASSERT_TRUE(packets_->SendSessionMessage(2, "hello", peer_id));
  ASSERT_TRUE(packets_->SendSessionMessage(8, big, peer_id));
  std::string sealed;
  // Four frames are expected: one for "hello", then three chunks of message 8 with chunk indexes
  // 0, 1 and 2. Their concatenated payloads must decrypt back to the whole message.
  for (int chunk = 0; chunk < 4; ++chunk) {
    auto head = peer.ReadStream(wire::kFrameHeaderSize, 10s);
    ASSERT_TRUE(head);
    auto header = wire::ReadFrameHeader(*head);
    ASSERT_TRUE(header);
    auto payload = peer.ReadStream(header->payload_length, 10s);
    ASSERT_TRUE(payload);
    if (chunk == 0) {
      EXPECT_EQ(header->message_type, 2);
      EXPECT_EQ(peer.cipher().DecryptBuffer(*payload), "hello");
    } else {
      EXPECT_EQ(header->message_type, 8);
      EXPECT_EQ(header->chunk_index, chunk - 1);
      sealed += *payload;
    }
  }
  EXPECT_TRUE(peer.cipher().DecryptBuffer(sealed) == big);
  EXPECT_GE(Count("IOCP Data sent callback called for "), 2);
  EXPECT_GE(Count("Read op."), 2);

  // Read: what the peer writes is fed to the packet layer.
  channel_->StartReading();
  while (!channel_->read_stream_open()) std::this_thread::sleep_for(1ms);
  std::string batch;
  for (uint32_t i = 1; i <= 3; ++i) {
    batch += SealedFrame(peer.cipher(), peer_id, static_cast<uint8_t>(ids_.participant_id), i,
                         "reply " + std::to_string(i));
  }
  // Frames for a participant wait at the relay until his read stream takes them.
  ASSERT_TRUE(peer.Write(batch));
  auto messages = WaitForMessages(3);
  ASSERT_EQ(messages.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(messages[i].first, peer_id);
    EXPECT_EQ(messages[i].second, "reply " + std::to_string(i + 1));
  }
  EXPECT_GE(Count("IOCP Data read callback called for "), 2);
}

TEST_F(ChannelTest, WriteCompletesOnlyWhenTheWholeAnswerArrived) {
  std::mutex m;
  std::condition_variable cv;
  int writes = 0;
  bool release_rest = false;
  // The first data write gets only the first 2 bytes of its answer until release_rest is set.
  // Later writes get their whole answer at once.
  testing::ScriptedServer relay([&](int fd, int) {
    while (auto request = ReadRequest(fd)) {
      if (request->type == protocol::kProbe) {
        WriteAll(fd, ProbeAnswer());
        continue;
      }
      int number;
      {
        std::lock_guard lock(m);
        number = ++writes;
      }
      cv.notify_all();
      const std::string answer = protocol::EncodeDataWriteAnswer(protocol::kDataWriteAccepted);
      if (number > 1) {
        WriteAll(fd, answer);
        continue;
      }
      WriteAll(fd, answer.substr(0, 2));
      std::unique_lock lock(m);
      cv.wait_for(lock, 10s, [&] { return release_rest; });
      lock.unlock();
      WriteAll(fd, answer.substr(2));
    }
  });
  Start("127.0.0.1:" + std::to_string(relay.port()));
  packets_->OpenParticipantSlot(2);
  ASSERT_TRUE(packets_->SendSessionMessage(2, "first", 2));
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return writes == 1; }));
  }
  // Only half the answer is in: the write stays in flight, so the next batch must wait.
  ASSERT_TRUE(packets_->SendSessionMessage(2, "second", 2));
  // The single "Read op." line is the read that took the first 2 bytes of the answer.
  for (int i = 0; i < 500 && Count("Read op.") < 1; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(Count("Read op."), 1);
  // The worker runs one job at a time: once this job runs, the handler of that partial read has
  // finished. Had it completed the write, either the next write was logged before the count below
  // (the log comes before the write is handed to the worker) or this job finds no write in flight.
  std::promise<bool> in_flight;
  // WriteInFlight may only be asked on the worker's thread, so the question is posted there as a
  // job.
  worker_.Post([&] { in_flight.set_value(channel_->WriteInFlight()); });
  auto answer = in_flight.get_future();
  ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  // Exactly one "Writing:" line shows that the second batch has not been started while the answer
  // is incomplete.
  EXPECT_EQ(Count("Writing:"), 1);
  {
    std::unique_lock lock(m);
    EXPECT_EQ(writes, 1);
    release_rest = true;
  }
  cv.notify_all();
  std::unique_lock lock(m);
  EXPECT_TRUE(cv.wait_for(lock, 10s, [&] { return writes == 2; }));
  lock.unlock();
  // 2 + 2 bytes for the first batch, 4 for the second.
  for (int i = 0; i < 500 && Count("Read op.") < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(Count("Read op."), 3);
}

TEST_F(ChannelTest, FailedWriteIsWrittenAgainAfterTheReconnect) {
  std::mutex m;
  std::vector<std::string> batches;
  // The first data write is recorded and the connection given up without an answer. Every later
  // write is recorded and accepted, so batches[1] is the resent batch.
  testing::ScriptedServer relay([&](int fd, int) {
    while (auto request = ReadRequest(fd)) {
      if (request->type == protocol::kProbe) {
        WriteAll(fd, ProbeAnswer());
        continue;
      }
      bool first;
      {
        std::lock_guard lock(m);
        batches.push_back(request->bytes.substr(protocol::kDataWriteHeaderSize));
        first = batches.size() == 1;
      }
      if (first) return;  // drops the connection without an answer
      WriteAll(fd, protocol::EncodeDataWriteAnswer(protocol::kDataWriteAccepted));
    }
  });
  Start("127.0.0.1:" + std::to_string(relay.port()));
  // The relay was reached once, so a broken write may be reconnected.
  RelayConnection* reached = manager_->PrepareConnection();
  ASSERT_NE(reached, nullptr);
  manager_->ReleaseConnection(reached);
  packets_->OpenParticipantSlot(2);
  ASSERT_TRUE(packets_->SendSessionMessage(2, "must not be lost", 2));
  for (int i = 0; i < 1000; ++i) {
    {
      std::lock_guard lock(m);
      if (batches.size() >= 2) break;
    }
    std::this_thread::sleep_for(10ms);
  }
  std::lock_guard lock(m);
  ASSERT_GE(batches.size(), 2u);
  // The resent batch must match the lost one byte for byte. The channel also logs exactly one
  // failure, the status shows one reconnect wait, and the session does not end.
  EXPECT_EQ(batches[1], batches[0]);
  EXPECT_EQ(Count("Write failed: "), 1);
  EXPECT_EQ(status_.shown().size(), 1u);  // one reconnect wait
  EXPECT_EQ(host_.ended_reasons, 0u);
}

TEST_F(ChannelTest, ClosedReadStreamIsReopenedAndASplitFrameReassembled) {
  // Frames from participant 2 to participant 1 with sequences 1 to 3. The second frame is larger
  // than 3000 bytes, so cutting it at byte 1000 splits it across the two read streams.
  const std::string f1 = SealedFrame(cipher_, 2, 1, 1, "one");
  const std::string f2 = SealedFrame(cipher_, 2, 1, 2, std::string(3000, 'b'));
  const std::string f3 = SealedFrame(cipher_, 2, 1, 3, "three");
  std::mutex m;
  std::vector<std::string> read_requests;
  testing::ScriptedServer relay([&](int fd, int) {
    while (auto request = ReadRequest(fd)) {
      if (request->type == protocol::kProbe) {
        WriteAll(fd, ProbeAnswer());
        continue;
      }
      // Anything other than a probe or a read stream ends the script, so the test sees no data
      // writes here.
      if (request->type != protocol::kReadStream) return;
      size_t number;
      {
        std::lock_guard lock(m);
        read_requests.push_back(request->bytes);
        number = read_requests.size();
      }
      if (number == 1) {
        // The first stream breaks in the middle of the second frame.
        WriteAll(fd, f1 + f2.substr(0, 1000));
        std::this_thread::sleep_for(100ms);
        return;
      }
      WriteAll(fd, f2.substr(1000) + f3);
      ReadExactly(fd, 1);  // stays open until the client goes
      return;
    }
  });
  Start("127.0.0.1:" + std::to_string(relay.port()));
  packets_->OpenParticipantSlot(2);
  channel_->StartReading();
  auto messages = WaitForMessages(3);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].second, "one");
  EXPECT_EQ(messages[1].second, std::string(3000, 'b'));
  EXPECT_EQ(messages[2].second, "three");
  // Two streams are opened: the first, which the relay closed after the partial frame, and its
  // replacement. The packet layer must join the 1000 bytes of frame 2 from the first stream with
  // the rest from the second.
  EXPECT_EQ(channel_->read_streams_opened(), 2);
  std::lock_guard lock(m);
  ASSERT_EQ(read_requests.size(), 2u);
  // Each read request names this participant's login.
  const protocol::RequestHeader expected{protocol::kReadStream, 777, 4242, 1};
  EXPECT_EQ(read_requests[0], expected.Encode());
  EXPECT_EQ(read_requests[1], expected.Encode());
  EXPECT_EQ(Count("Begin reading ..."), 2);
}

TEST_F(ChannelTest, ReadingStopsAndTheSessionEndsWhenTheRelayStaysAway) {
  // Set before Start, which hands settings_ to the connection manager. Three reconnect waits are
  // allowed before reading gives up.
  settings_.reconnect_waits = 3;
  testing::ScriptedServer relay([&](int fd, int) {
    while (auto request = ReadRequest(fd)) {
      if (request->type == protocol::kProbe) {
        WriteAll(fd, ProbeAnswer());
        continue;
      }
      ReadExactly(fd, 1);  // a read stream: held until the connection goes
      return;
    }
  });
  testing::CuttingProxy proxy;
  ASSERT_TRUE(proxy.Start(relay.port()));
  Start("127.0.0.1:" + std::to_string(proxy.port()));
  channel_->StartReading();
  for (int i = 0; i < 1000 && !channel_->read_stream_open(); ++i) {
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(channel_->read_stream_open());
  // The proxy refuses new connections before it cuts the open ones, so every attempt to reopen the
  // stream fails. The three reconnect waits then run out.
  proxy.SetRefusing(true);
  proxy.CutAll();
  for (int i = 0; i < 1000 && Count("Reading stopped.") == 0; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  // Giving up is logged once and ends the session with kEndedPacketsLost. Each of the three
  // reconnect waits shows one status, and the read stream is left closed.
  EXPECT_EQ(Count("Reading stopped."), 1);
  EXPECT_EQ(host_.ended_reasons, app::kEndedPacketsLost);
  EXPECT_EQ(status_.shown().size(), 3u);
  EXPECT_FALSE(channel_->read_stream_open());
}

}  // namespace
}  // namespace vqr::transport

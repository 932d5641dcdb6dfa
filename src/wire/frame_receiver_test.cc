/*
 * Tests FrameReceiver by feeding it byte streams built from real sealed frames, then checking what
 * reaches the message handler, the delegate and the fake host. The fixture connects one receiver
 * to a FakePacketLayerHost whose own id is 1, a Cipher with a fixed session key, a
 * RecordingDelegate that logs every callback, and a handler that appends each delivered message to
 * delivered_. Only slot 2 is opened. Message() builds the frames that one message becomes, and
 * each test feeds those frames whole, cut up or altered, then compares the recorded results.
 */
#include "wire/frame_receiver.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "app/session_state.h"
#include "wire/cipher.h"
#include "wire/testing/fake_packet_layer_host.h"
#include "wire/testing/test_bytes.h"
#include "wire/testing/test_frames.h"

namespace vqr::wire {
namespace {

// The receiver's own id, given to the host. The addressing test shows that frames sent to 255 or
// to this id are delivered.
constexpr uint8_t kOwnId = 1;
// The one sender whose slot the fixture opens. Frames from other ids, such as 16, find no open
// slot.
constexpr uint8_t kPeer = 2;

// One call of the message handler, compared field by field through the defaulted operator==.
struct Delivered {
  int16_t type;
  std::string message;
  uint8_t sender;
  bool operator==(const Delivered&) const = default;
};

// Stores every delegate callback in public vectors. Tests use them to check which control frames
// were passed up, which resend requests went out and which duplicates were reported.
class RecordingDelegate final : public FrameReceiver::Delegate {
 public:
  // Keeps the parsed header so a test can read its sequence back.
  bool AcknowledgementArrived(std::string_view header) override {
    acknowledgements.push_back(*ReadFrameHeader(header));
    return true;
  }
  bool ResendRequestArrived(std::string_view header) override {
    resend_requests_in.push_back(*ReadFrameHeader(header));
    return true;
  }
  // Records each outgoing resend request as the slot id and the sequence asked for. For example,
  // 101 is asked for when 102 follows 100.
  void SendResendRequest(int id, uint32_t sequence) override {
    resend_requests_out.emplace_back(id, sequence);
  }
  void DuplicateReceived(int id) override { duplicates_from.push_back(id); }
  std::vector<int> duplicates_from;
  std::vector<FrameHeader> acknowledgements;
  std::vector<FrameHeader> resend_requests_in;
  std::vector<std::pair<int, uint32_t>> resend_requests_out;
};

class FrameReceiverTest : public ::testing::Test {
 protected:
  // The key is set first, so frames built by Message() unseal on the receiver, which shares
  // cipher_ with the fixture.
  FrameReceiverTest() {
    cipher_.SetSessionKey(FromHex("00112233445566778899aabbccddeeff"));
    host_.own_id = kOwnId;
    receiver_.OpenSlot(kPeer);
  }

  // The frames of one message as a sender cuts it.
  std::vector<std::string> Message(uint32_t first_sequence, int16_t type, std::string_view plain,
                                   uint8_t destination = 255, uint8_t sender = kPeer) {
    const std::string sealed = cipher_.EncryptBuffer(plain);
    // Ceiling division. For example, a sealed buffer 2.5 chunk payloads long gives count 3, and
    // the last chunk carries the remaining half.
    const size_t count = (sealed.size() + kMaxChunkPayload - 1) / kMaxChunkPayload;
    std::vector<std::string> frames;
    // Chunk i gets sequence first_sequence + i and index i of count, so a three-chunk message
    // starting at 10 takes sequences 10, 11 and 12.
    for (size_t i = 0; i < count; ++i) {
      frames.push_back(
          DataFrame(first_sequence + i, sender, destination, type, i, count,
                    std::string_view(sealed).substr(i * kMaxChunkPayload, kMaxChunkPayload)));
    }
    return frames;
  }
  std::string Joined(const std::vector<std::string>& frames) {
    std::string all;
    for (const auto& frame : frames) all += frame;
    return all;
  }

  FakePacketLayerHost host_;
  Cipher cipher_;
  RecordingDelegate delegate_;
  std::vector<Delivered> delivered_;
  // Declared last, so host_, cipher_, delegate_ and delivered_, which it refers to, are
  // constructed before it and destroyed after it.
  FrameReceiver receiver_{host_, cipher_, delegate_,
                          [this](int16_t type, std::string_view message, uint8_t sender) {
                            delivered_.push_back({type, std::string(message), sender});
                          },
                          nullptr};
};

TEST_F(FrameReceiverTest, ReassemblesTheSameWhateverTheStreamIsCutInto) {
  const std::string big = Counting(120000);  // three chunks
  // Sequences 10, 11 and 12 carry the big message and 13 the small one, so once everything is fed
  // the acknowledgement position is 13.
  const std::string stream = Joined(Message(10, 2, big)) + Joined(Message(13, 4, "small"));
  const std::vector<Delivered> expected = {{2, big, kPeer}, {4, "small", kPeer}};

  // A fixed seed keeps the random cuts of way 2 the same on every run, and the trace names the
  // seed on failure.
  const unsigned seed = 4242;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  // Each way gets its own receiver, host and delegate, so no sequence state carries over. Only the
  // fixture's cipher is shared, so every receiver unseals with the same key.
  for (int way = 0; way < 3; ++way) {
    FakePacketLayerHost host;
    RecordingDelegate delegate;
    std::vector<Delivered> got;
    FrameReceiver receiver(
        host, cipher_, delegate,
        [&](int16_t type, std::string_view message, uint8_t sender) {
          got.push_back({type, std::string(message), sender});
        },
        nullptr);
    receiver.OpenSlot(kPeer);
    if (way == 0) {
      EXPECT_TRUE(receiver.Feed(stream));  // all frames in one call
    } else if (way == 1) {
      // One byte per call, so every header and payload has to be pieced together across calls.
      for (char byte : stream) receiver.Feed(std::string_view(&byte, 1));
    } else {
      for (size_t at = 0; at < stream.size();) {
        // Pieces of 0 to 69999 bytes, the last one clipped to what is left. A draw of 0 feeds an
        // empty view, and the loop simply draws again.
        const size_t n = std::min<size_t>(rng() % 70000, stream.size() - at);
        receiver.Feed(stream.substr(at, n));
        at += n;
      }
    }
    EXPECT_EQ(got, expected) << "way " << way;
    EXPECT_EQ(receiver.AckPosition(kPeer), 13u);
  }
}

TEST_F(FrameReceiverTest, SkipsGarbageAndDamagedFramesAndFindsTheNextGoodOne) {
  // The single frame of a one-chunk message with sequence 1. Each case below puts bad bytes before
  // it, which the receiver has to skip.
  const std::string good = Message(1, 2, "hello")[0];
  std::string too_long = good;
  // Bytes 16 and 17 are the low half of the payload length field, the same offsets a later test
  // zeroes to give a length of 0.
  too_long[16] = '\x51';  // payload length 50001
  too_long[17] = '\xc3';
  std::string flipped = good;
  // One bit of payload byte 3 is flipped while the header stays intact.
  flipped[kFrameHeaderSize + 3] ^= 0x10;
  std::string header_only = good.substr(0, kFrameHeaderSize);
  // In the negative-length case the ten zero bytes place the four 0xff bytes at offsets 16 to 19,
  // the payload length field, which reads as -1 when signed.
  struct Case {
    const char* name;
    std::string before;
  } cases[] = {
      {"garbage", "xxVQRxxxVQRPxx"},
      {"length 50001", too_long},
      {"one payload bit flipped", flipped},
      {"negative length", std::string("VQRPK\3", 6) + std::string(10, '\0') + "\xff\xff\xff\xff" +
                              std::string(6, '\0')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closing and reopening resets the slot, so the good frame's sequence 1 is accepted as a first
    // frame in every case.
    receiver_.CloseSlot(kPeer);
    receiver_.OpenSlot(kPeer);
    delivered_.clear();
    // The return value for the bad bytes is not checked. The test only requires that the good
    // frame after them is found and delivered once.
    receiver_.Feed(c.before);
    EXPECT_TRUE(receiver_.Feed(good));
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0].message, "hello");
  }
}

TEST_F(FrameReceiverTest, ThePayloadOfAFrameNotHandledIsSearchedAgain) {
  // A frame from id 16 is not handled, so a frame inside its payload is found and handled.
  const std::string inner = Message(1, 2, "inside")[0];
  // The outer frame, sequence 5, comes from id 16, whose slot is not open. The inner frame's
  // sequence 1 is the first seen for kPeer, so it is accepted.
  EXPECT_TRUE(receiver_.Feed(DataFrame(5, 16, 255, 2, 0, 1, inner)));
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].message, "inside");
}

TEST_F(FrameReceiverTest, SequenceRulesDropDuplicatesAndRepairGaps) {
  ASSERT_TRUE(receiver_.Feed(Message(100, 2, "a")[0]));  // the first frame sets the start
  EXPECT_TRUE(delegate_.duplicates_from.empty());
  // A duplicate is dropped, and tells the delivery queue that our acknowledgement was lost.
  EXPECT_TRUE(receiver_.Feed(Message(100, 2, "a again")[0]));
  EXPECT_EQ(delegate_.duplicates_from, std::vector<int>{kPeer});
  EXPECT_FALSE(receiver_.Feed(Message(102, 2, "c")[0]));  // 101 is missing
  EXPECT_EQ(delegate_.resend_requests_out, (std::vector<std::pair<int, uint32_t>>{{kPeer, 101}}));
  // The first 102 was not delivered, so feeding 101 and then 102 again yields b and c in order,
  // and the handler sees a, b and c once each.
  EXPECT_TRUE(receiver_.Feed(Joined(Message(101, 2, "b")) + Joined(Message(102, 2, "c"))));
  std::vector<std::string> messages;
  for (const auto& d : delivered_) messages.push_back(d.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"a", "b", "c"}));
  // A small gap is repaired by a resend request and does not end the session.
  EXPECT_FALSE(host_.SessionEndedReasons());
}

TEST_F(FrameReceiverTest, LargeGapsEndAMultiPartySessionOnly) {
  struct Case {
    int participants;
    uint32_t next;
    bool ends;
  } cases[] = {{3, 102, false}, {3, 103, true}, {2, 5000, false}, {16, 1000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.next);
    FakePacketLayerHost host;
    host.participants = c.participants;
    RecordingDelegate delegate;
    // No handler is needed: the test checks only the host's end reason, its restart flag and the
    // delegate's requests.
    FrameReceiver receiver(host, cipher_, delegate, nullptr, nullptr);
    receiver.OpenSlot(kPeer);
    receiver.Feed(Message(1, 2, "x")[0]);
    EXPECT_FALSE(receiver.Feed(Message(c.next, 2, "y")[0]));
    EXPECT_EQ(host.SessionEndedReasons(), c.ends ? app::kEndedPacketsLost : 0u);
    EXPECT_EQ(host.restart_requested.load(), c.ends);
    // A gap that ends the session sends no resend request. A gap that is repaired sends exactly
    // one.
    EXPECT_EQ(delegate.resend_requests_out.size(), c.ends ? 0u : 1u);
  }
}

TEST_F(FrameReceiverTest, ChunksMustContinueTheMessageInProgress) {
  const auto three = Message(1, 2, Counting(120000));  // chunks 0, 1, 2 as sequences 1, 2, 3
  // Chunk 1 without chunk 0: ignored (its sequence still counts as received).
  EXPECT_FALSE(receiver_.Feed(DataFrame(1, kPeer, 255, 2, 1, 3, std::string(16, 'x'))));
  // Chunk 0 of a new message while another of the same type is in progress: ignored.
  ASSERT_TRUE(receiver_.Feed(DataFrame(2, kPeer, 255, 2, 0, 3, std::string(16, 'y'))));
  // Sequence 3 follows 2 in order, yet the frame is refused because the type-2 message begun at
  // sequence 2 still waits for its chunks 1 and 2.
  EXPECT_FALSE(receiver_.Feed(DataFrame(3, kPeer, 255, 2, 0, 1, std::string(16, 'z'))));
  // Another type is independent.
  EXPECT_TRUE(receiver_.Feed(Message(4, 4, "other type")[0]));
  // One chunk held out of three reads as 33, truncated in the same way as the 66 after two chunks
  // in the next test.
  EXPECT_EQ(receiver_.Progress(2).percent, 33);
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].type, 4);

  // Refused before anything is collected: a chunk count above what any sender makes, and
  // types without a buffer or outside 0..512.
  FakePacketLayerHost host;
  RecordingDelegate delegate;
  // A fresh receiver, so these refusals are checked against an acknowledgement position that has
  // never moved.
  FrameReceiver fresh(host, cipher_, delegate, nullptr, nullptr);
  fresh.OpenSlot(kPeer);
  EXPECT_FALSE(fresh.Feed(DataFrame(1, kPeer, 255, 8, 0, 1001, std::string(16, 'x'))));
  EXPECT_FALSE(fresh.Feed(DataFrame(2, kPeer, 255, 3, 0, 1, std::string(16, 'x'))));
  EXPECT_FALSE(fresh.Feed(DataFrame(3, kPeer, 255, 513, 0, 1, std::string(16, 'x'))));
  EXPECT_FALSE(fresh.Feed(DataFrame(4, kPeer, 255, -2, 0, 1, std::string(16, 'x'))));
  // Refused frames leave the acknowledgement position at 0, unlike the out-of-order chunk above,
  // whose sequence still counts.
  EXPECT_EQ(fresh.AckPosition(kPeer), 0u);
}

TEST_F(FrameReceiverTest, ProgressFollowsTheChunksOfEachType) {
  // Sequences 7, 8 and 9 carry chunks 0, 1 and 2. After each feed the percent is 33, 66 and then
  // 100, and the reported sequence is the chunk just fed.
  const auto three = Message(7, 2, Counting(120000));
  const int expected[] = {33, 66, 100};
  for (int i = 0; i < 3; ++i) {
    receiver_.Feed(three[i]);
    EXPECT_EQ(receiver_.Progress(2).percent, expected[i]);
    EXPECT_EQ(receiver_.Progress(2).sequence, 7u + i);
  }
}

TEST_F(FrameReceiverTest, DeliversOnlyWhatIsAddressedToUsOrToAll) {
  struct Case {
    uint8_t destination;
    bool delivered;
  } cases[] = {{255, true}, {kOwnId, true}, {3, false}, {0, false}};
  // Each case uses the next sequence, so no frame is taken for a duplicate.
  uint32_t sequence = 1;
  for (const auto& c : cases) {
    delivered_.clear();
    EXPECT_TRUE(receiver_.Feed(Message(sequence++, 2, "for someone", c.destination)[0]));
    EXPECT_EQ(delivered_.size(), c.delivered ? 1u : 0u) << int(c.destination);
  }
  // A message that does not unseal reaches the handler empty.
  delivered_.clear();
  // Thirty-two bytes of 'q' that were never sealed with the session key.
  EXPECT_TRUE(receiver_.Feed(DataFrame(sequence++, kPeer, 255, 2, 0, 1, std::string(32, 'q'))));
  ASSERT_EQ(delivered_.size(), 1u);
  EXPECT_EQ(delivered_[0].message, "");
}

TEST_F(FrameReceiverTest, AnotherParticipantsDataCountsForTheSequenceEvenAsAHeaderAlone) {
  // In a session of three or more the sender numbers every chunk from one counter whatever its
  // destination; chunks for someone else reach us whole or as their header alone.
  const auto to_three = Message(11, 4, Counting(60000), /*destination=*/3);  // sequences 11, 12
  // Sixty thousand counting bytes seal into exactly two chunks, numbered 11 and 12.
  ASSERT_EQ(to_three.size(), 2u);
  std::string notices;
  // Only the headers of both chunks are kept, back to back, so the second header begins at offset
  // kFrameHeaderSize.
  for (const auto& frame : to_three) notices += frame.substr(0, kFrameHeaderSize);
  for (int i = 0; i < 4; ++i) notices[kFrameHeaderSize * 0 + 16 + i] = 0;  // payload length 0
  for (int i = 0; i < 4; ++i) notices[kFrameHeaderSize * 1 + 16 + i] = 0;
  for (int i = 0; i < 4; ++i) notices[kFrameHeaderSize * 0 + 12 + i] = 0;  // checksum 0
  for (int i = 0; i < 4; ++i) notices[kFrameHeaderSize * 1 + 12 + i] = 0;
  // The stream runs in sequence order: 10 for us, 11 and 12 as bare headers, 11 again whole, 13
  // addressed to us and 14 to id 3. No gap appears, so no resend request goes out.
  const std::string stream = Joined(Message(10, 4, "before")) + notices +
                             to_three[0] /* a whole one again: a duplicate */ +
                             Joined(Message(13, 4, "after", kOwnId)) +
                             Joined(Message(14, 4, "x", 3));
  EXPECT_TRUE(receiver_.Feed(stream));
  EXPECT_TRUE(delegate_.resend_requests_out.empty());
  std::vector<std::string> messages;
  for (const auto& d : delivered_) messages.push_back(d.message);
  EXPECT_EQ(messages, (std::vector<std::string>{"before", "after"}));
  EXPECT_EQ(receiver_.LastReceivedSequence(kPeer), 14u);
  EXPECT_EQ(receiver_.AckPosition(kPeer), 14u) << "someone else's chunks are acknowledged too";
  // Only the repeated sequence 11 counts as a duplicate, because the bare headers carried numbers
  // not yet seen.
  EXPECT_EQ(delegate_.duplicates_from, std::vector<int>{kPeer});
}

TEST_F(FrameReceiverTest, ControlFramesGoToTheQueueWhenAddressedToUs) {
  struct Case {
    FrameKind kind;
    uint8_t destination;
    bool handled;
  } cases[] = {
      {kFrameAcknowledgement, 255, true}, {kFrameAcknowledgement, kOwnId, true},
      {kFrameAcknowledgement, 3, false},  {kFrameResendRequest, kOwnId, true},
      {kFrameResendRequest, 255, false},
  };
  for (const auto& c : cases) {
    // Every frame has sequence 40 and comes from kPeer. Acknowledgements are passed on when
    // addressed to 255 or to our id; resend requests only when addressed to our id.
    EXPECT_EQ(receiver_.Feed(ControlFrame(c.kind, 40, kPeer, c.destination)), c.handled);
  }
  EXPECT_EQ(delegate_.acknowledgements.size(), 2u);
  ASSERT_EQ(delegate_.resend_requests_in.size(), 1u);
  EXPECT_EQ(delegate_.resend_requests_in[0].sequence, 40u);
}

TEST_F(FrameReceiverTest, ClosedSlotsAndUnknownSendersHaveNoEffect) {
  receiver_.CloseSlot(kPeer);
  // Feed reports whether bytes were consumed, not whether anything was delivered. A closed slot's
  // frame is consumed without reaching the handler, while the frame from id 16 is not consumed.
  EXPECT_TRUE(receiver_.Feed(Message(1, 2, "from a closed slot")[0]));  // consumed
  EXPECT_TRUE(receiver_.Feed(ControlFrame(kFrameAcknowledgement, 9, kPeer, 255)));
  EXPECT_FALSE(receiver_.Feed(Message(2, 2, "from id 16", 255, 16)[0]));  // skipped
  EXPECT_TRUE(delivered_.empty());
  EXPECT_TRUE(delegate_.acknowledgements.empty());

  // Opening again starts from scratch: any first sequence is accepted.
  receiver_.OpenSlot(kPeer);
  EXPECT_TRUE(receiver_.Feed(Message(500, 2, "again")[0]));
  EXPECT_EQ(delivered_.size(), 1u);
  // A second OpenSlot on a slot that is already open leaves it as it was, so the last received
  // sequence is still 500.
  receiver_.OpenSlot(kPeer);  // already open: keeps its state
  EXPECT_EQ(receiver_.LastReceivedSequence(kPeer), 500u);
}

}  // namespace
}  // namespace vqr::wire

/*
 * Builds batches from MakeFrame frames, whose arguments the tests use as sender, destination,
 * sequence and payload, mixed with stray bytes. It checks which frames SplitFrames keeps, what it
 * counts as skipped or foreign, and when a frame shares the batch buffer rather than being copied.
 * Every call passes sender 2 and no chain, so copies are uncharged and never fail.
 */
#include "relay/batch_splitter.h"

#include <gtest/gtest.h>

#include <cstring>

#include "relay/testing/test_peer.h"
#include "wire/frame_header.h"

namespace vqr::relay {
namespace {

using testing::MakeFrame;

std::shared_ptr<const char[]> Buffer(const std::string& bytes) {
  // At least one byte is allocated, so an empty batch still gets a buffer.
  auto b = std::make_shared<char[]>(std::max<size_t>(bytes.size(), 1));
  std::memcpy(b.get(), bytes.data(), bytes.size());
  return b;
}

TEST(SplitFrames, FindsEveryFrameAndSkipsWhatIsNot) {
  const std::string a = MakeFrame(2, 1, 1, "first");
  const std::string b = MakeFrame(2, 255, 2, std::string(100, 'b'));
  const std::string c = MakeFrame(2, 3, 3, "");
  std::string bad_length = MakeFrame(2, 1, 4, "xx");
  bad_length[16] = '\x51';  // payload length 50001 + ...
  bad_length[17] = '\xC3';
  // The batch is 4 junk bytes, frame a, 3 stray bytes, frame b, the rejected frame and frame c.
  const std::string batch = "junk" + a + "VQR" + b + bad_length + c;
  const SplitBatch split = SplitFrames(Buffer(batch), batch.size(), 2);
  ASSERT_EQ(split.frames.size(), 3u);
  EXPECT_EQ(split.frames[0].slice.view(), a);
  EXPECT_EQ(split.frames[0].destination, 1);
  EXPECT_EQ(split.frames[1].slice.view(), b);
  EXPECT_EQ(split.frames[1].destination, 255);
  EXPECT_EQ(split.frames[2].slice.view(), c);
  // 4 + 3 plus every byte of the rejected frame, whose header is passed over one byte at a time.
  EXPECT_EQ(split.skipped_bytes, 4 + 3 + bad_length.size());
}

TEST(SplitFrames, DropsFramesOfAnotherSenderAndCutFrames) {
  const std::string mine = MakeFrame(2, 1, 1, "ok");
  const std::string spoofed = MakeFrame(1, 2, 1, "pretends to be 1");
  // Cut to 30 bytes, the payload no longer fits, so the header is rejected and all 30 bytes count
  // as skipped.
  const std::string cut = MakeFrame(2, 1, 2, "this payload is cut").substr(0, 30);
  // The spoofed frame carries sender 1, not 2; it is counted as foreign, not as skipped, and its
  // bytes are stepped over.
  const std::string batch = spoofed + mine + cut;
  const SplitBatch split = SplitFrames(Buffer(batch), batch.size(), 2);
  ASSERT_EQ(split.frames.size(), 1u);
  EXPECT_EQ(split.frames[0].slice.view(), mine);
  EXPECT_EQ(split.foreign_frames, 1u);
  EXPECT_EQ(split.skipped_bytes, cut.size());
}

TEST(SplitFrames, LargeFramesShareTheBufferSmallOnesAreCopied) {
  // A 50000-byte payload is exactly the cap, so it is accepted. It fills more than half the batch,
  // so it shares the buffer, while the small frame is copied.
  const std::string big = MakeFrame(2, 1, 1, std::string(50000, 'x'));
  const std::string small = MakeFrame(2, 1, 2, "ack-sized");
  const std::string batch = big + small;
  auto buffer = Buffer(batch);
  const SplitBatch split = SplitFrames(buffer, batch.size(), 2);
  ASSERT_EQ(split.frames.size(), 2u);
  EXPECT_EQ(split.frames[0].slice.buffer.get(), buffer.get());
  EXPECT_NE(split.frames[1].slice.buffer.get(), buffer.get());
  EXPECT_EQ(split.frames[1].slice.view(), small);
}

TEST(SplitFrames, DataForOneParticipantCarriesAHeaderOnlyNoticeForTheOthers) {
  const std::string directed = MakeFrame(2, 3, 7, std::string(1000, 'd'));
  const std::string broadcast = MakeFrame(2, 255, 8, "all");
  const std::string ack =
      wire::EncodeFrameHeader(wire::ControlFrameHeader(wire::kFrameAcknowledgement, 40, 2, 3));
  const std::string batch = directed + broadcast + ack;
  const SplitBatch split = SplitFrames(Buffer(batch), batch.size(), 2);
  ASSERT_EQ(split.frames.size(), 3u);
  // The data frame directed at participant 3 gets a notice that is exactly one header long.
  ASSERT_EQ(split.frames[0].notice.length, wire::kFrameHeaderSize);
  const auto notice = wire::ReadFrameHeader(split.frames[0].notice.view());
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->kind, wire::kFrameData);
  EXPECT_EQ(notice->sequence, 7u);
  EXPECT_EQ(notice->sender_id, 2);
  EXPECT_EQ(notice->destination_id, 3);
  EXPECT_EQ(notice->payload_length, 0);
  EXPECT_EQ(notice->checksum, 0u);
  EXPECT_EQ(split.frames[1].notice.length, 0u) << "everyone gets a broadcast frame itself";
  EXPECT_EQ(split.frames[2].notice.length, 0u) << "control frames take no sequence number";
}

}  // namespace
}  // namespace vqr::relay

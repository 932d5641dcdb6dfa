/*
 * Checks the header's byte layout and its round trip through EncodeFrameHeader and
 * ReadFrameHeader, including negative signed fields and both reasons a read is refused. Also
 * checks the checksum's word sum on small payloads.
 */
#include "wire/frame_header.h"

#include <gtest/gtest.h>

#include "wire/testing/test_bytes.h"

namespace vqr::wire {
namespace {

TEST(FrameHeader, FieldsSitAtTheirOffsetsLittleEndian) {
  FrameHeader header;
  header.kind = kFrameData;
  header.sequence = 0x04030201;
  header.sender_id = 7;
  header.destination_id = 255;
  header.checksum = 0xDDCCBBAA;
  header.payload_length = 50000;
  header.message_type = 512;
  header.chunk_index = 0x0102;
  header.chunk_count = 0x0304;
  const std::string bytes = EncodeFrameHeader(header);
  // Each field sits at its offset with its lowest byte first; 50000 is 0x0000C350, hence 50c30000.
  EXPECT_EQ(bytes,
            std::string("VQRPK") + FromHex("03 01020304 07 ff aabbccdd 50c30000 0002 0201 0403"));
  EXPECT_EQ(ReadFrameHeader(bytes), header);

  // Signed fields must survive the cast to unsigned storage and back.
  header.payload_length = -1;
  header.message_type = -13;
  EXPECT_EQ(ReadFrameHeader(EncodeFrameHeader(header)), header);

  // 25 bytes is one short of a header, and a wrong fifth magic byte is refused as well.
  EXPECT_FALSE(ReadFrameHeader(bytes.substr(0, 25)));
  EXPECT_FALSE(ReadFrameHeader("VQRPX" + bytes.substr(5)));
}

TEST(FrameHeader, ChecksumAddsWholeLittleEndianWordsWithWrapAround) {
  struct Case {
    std::string payload;
    uint32_t sum;
  } cases[] = {
      {"", 0},
      {FromHex("01000000"), 1},
      {FromHex("01000000 02000000"), 3},
      {FromHex("ffffffff 02000000"), 1},     // wraps modulo 2^32
      {FromHex("01000000 02000000 ff"), 3},  // a trailing byte is not counted
      {FromHex("00000001"), 0x01000000},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameChecksum(c.payload), c.sum);
}

}  // namespace
}  // namespace vqr::wire

/*
 * Tests the checked and pointer little-endian helpers. One test writes known values into a record
 * and checks both the raw byte order and the reads back. The other runs a table of out-of-range
 * fields and checks that every checked load gives zero and every checked store leaves a string
 * copy and a byte-vector copy unchanged.
 */
#include "app/le_bytes.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <string>
#include <vector>

namespace vqr {
namespace {

TEST(LeBytesTest, ReadsAndWritesLeastSignificantByteFirst) {
  // Eighteen bytes hold the fields end to end: two bytes at 0, four at 2, four at 6 and eight at
  // 10.
  std::string record(18, '\0');
  StoreU16(record, 0, 0x1234);
  StoreU32(record, 2, 0x89abcdef);
  // Two's complement stores -2 as fe ff ff ff, which the next checks expect.
  StoreI32(record, 6, -2);
  StoreU64(record, 10, 0x0102030405060708ull);
  EXPECT_EQ(record.substr(0, 6), std::string("\x34\x12\xef\xcd\xab\x89", 6));
  EXPECT_EQ(record.substr(6, 4), std::string("\xfe\xff\xff\xff", 4));
  EXPECT_EQ(record.substr(10, 8), std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8));
  EXPECT_EQ(LoadU16(record, 0), 0x1234);
  EXPECT_EQ(LoadU32(record, 2), 0x89abcdefu);
  EXPECT_EQ(LoadI32(record, 6), -2);
  // Only the low two bytes fe ff are read, and as int16 they are also -2.
  EXPECT_EQ(LoadI16(record, 6), -2);
  EXPECT_EQ(LoadU64(record, 10), 0x0102030405060708ull);
  // The pointer forms see the same bytes.
  EXPECT_EQ(LoadLe32(record.data() + 2), 0x89abcdefu);
  EXPECT_EQ(LoadLeI32(record.data() + 6), -2);
  EXPECT_EQ(LoadLe64(record.data() + 10), 0x0102030405060708ull);
}

// Every field that reaches past the end of the range, including offsets so large that
// offset + size wraps around, reads as zero and is not written.
TEST(LeBytesTest, FieldsOutsideTheRangeReadZeroAndAreNotWritten) {
  constexpr size_t kHuge = std::numeric_limits<size_t>::max();
  struct Case {
    size_t at;
    size_t size;
  } cases[] = {{5, 2}, {6, 2}, {3, 4}, {4, 4}, {7, 1}, {0, 8}, {kHuge, 2}, {kHuge - 1, 4}};
  const std::string bytes = "\x01\x02\x03\x04\x05\x06";
  const std::vector<uint8_t> same(bytes.begin(), bytes.end());
  for (const Case& c : cases) {
    SCOPED_TRACE("at " + std::to_string(c.at) + " size " + std::to_string(c.size));
    const bool fits = FieldFits(bytes.size(), c.at, c.size);
    // Restated without subtraction: once at reaches 6, the right side of && is never evaluated.
    EXPECT_EQ(fits, c.at < 6 && c.size <= 6 - c.at);
    if (fits) continue;
    if (c.size == 2) {
      EXPECT_EQ(LoadU16(bytes, c.at), 0);
      EXPECT_EQ(LoadU16(same, c.at), 0);
    }
    if (c.size == 4) {
      EXPECT_EQ(LoadU32(bytes, c.at), 0u);
      EXPECT_EQ(LoadI32(same, c.at), 0);
    }
    if (c.size == 8) {
      EXPECT_EQ(LoadU64(bytes, c.at), 0u);
    }
    std::string written = bytes;
    std::vector<uint8_t> written_bytes = same;
    if (c.size == 2) {
      StoreU16(written, c.at, 0xffff);
      StoreU16(written_bytes, c.at, 0xffff);
    } else if (c.size == 4) {
      StoreU32(written, c.at, 0xffffffff);
      StoreI32(written_bytes, c.at, -1);
    } else {
      StoreU64(written, c.at, ~0ull);
    }
    EXPECT_EQ(written, bytes);
    EXPECT_EQ(written_bytes, same);
  }
  // The last field that fits is read whole.
  EXPECT_EQ(LoadU16(bytes, 4), 0x0605);
  EXPECT_EQ(LoadU32(same, 2), 0x06050403u);
}

}  // namespace
}  // namespace vqr

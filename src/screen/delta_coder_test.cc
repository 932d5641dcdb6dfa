/*
 * Tests DeltaCodeStrip by reading the blocks it writes back into line records and comparing them
 * with expected ones. Pictures holds a current and a previous DibBuffer of the same size and
 * depth. Each case writes its previous units into both pictures and then its changes into the
 * current one only, so only the changed units differ between them. Code runs the coder over a
 * rect, and Parse reads the first x, the first row and every line record from offset 12 up to the
 * returned length.
 */
#include "screen/delta_coder.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/le_bytes.h"

namespace vqr::screen {
namespace {

struct LineRecord {
  int x_offset, count, skipped, mode;
  std::vector<int> codes;
  friend bool operator==(const LineRecord&, const LineRecord&) = default;
};

struct Parsed {
  int first_x = 0, first_row = 0;
  std::vector<LineRecord> records;
};

// Records are read from offset 12 on. Each holds four signed 16-bit fields and then count codes,
// so the next record starts 8 + count * unit bytes later. A length of 12 gives no records.
Parsed Parse(const std::vector<uint8_t>& block, size_t length, int unit) {
  Parsed p;
  p.first_x = LoadLeI16(block.data() + 2);
  p.first_row = LoadLeI16(block.data() + 4);
  for (size_t at = 12; at < length;) {
    const uint8_t* r = block.data() + at;
    LineRecord rec{LoadLeI16(r), LoadLeI16(r + 2), LoadLeI16(r + 4), LoadLeI16(r + 6), {}};
    for (int i = 0; i < rec.count; ++i) {
      // Two-byte codes are little-endian, low byte first: the bytes 0x35 and 0x12 give 0x1235.
      rec.codes.push_back(unit == 2 ? r[8 + 2 * i] | r[9 + 2 * i] << 8 : r[8 + i]);
    }
    p.records.push_back(rec);
    at += 8 + static_cast<size_t>(rec.count) * unit;
  }
  return p;
}

// A current and a previous picture of one depth; `Set` writes a unit of the current one.
class Pictures {
 public:
  Pictures(int width, int height, int bpp) {
    EXPECT_TRUE(current.Create(width, height, bpp));
    EXPECT_TRUE(previous.Create(width, height, bpp));
    // Depth 4 and depth 8 both code byte columns, so they share a unit of 1.
    unit_ = bpp == 16 ? 2 : 1;
  }
  void Set(int x, int row, int value, bool in_previous = false) {
    DibBuffer& b = in_previous ? previous : current;
    // x counts units, so at depth 4 it is a byte column holding two pixels, and value fills that
    // whole byte.
    b.row(row)[unit_ * x] = static_cast<uint8_t>(value);
    if (unit_ == 2) b.row(row)[2 * x + 1] = static_cast<uint8_t>(value >> 8);
  }
  Parsed Code(const BufferRect& r, size_t* length = nullptr) {
    // Each call starts from an empty vector, so the coder must grow it itself.
    std::vector<uint8_t> block;
    const size_t n = DeltaCodeStrip(current, previous,
                                    unit_ == 2 ? UnitKind::kPixel16 : UnitKind::kByte, r, &block);
    if (length != nullptr) *length = n;
    return Parse(block, n, unit_);
  }
  DibBuffer current, previous;

 private:
  int unit_;
};

TEST(DeltaCodeStrip, UnchangedStripIsTwelveBytes) {
  for (int bpp : {4, 8, 16}) {
    Pictures p(64, 8, bpp);
    size_t n = 0;
    // At depth 4 the 64 pixels make 32 byte columns, so the right unit is 31. At depths 8 and 16
    // it is 63.
    EXPECT_TRUE(p.Code({0, 0, bpp == 4 ? 31 : 63, 7}, &n).records.empty());
    EXPECT_EQ(n, 12u) << bpp;
  }
}

struct RowCase {
  const char* name;
  int bpp;
  std::vector<std::tuple<int, int, int>> changes;   // x unit, buffer row, value
  std::vector<std::tuple<int, int, int>> previous;  // what the viewers hold already
  BufferRect rect;
  int first_x, first_row;
  std::vector<LineRecord> expected;
};

class DeltaCodeRows : public ::testing::TestWithParam<RowCase> {};

TEST_P(DeltaCodeRows, WritesTheExpectedRecords) {
  const RowCase& c = GetParam();
  Pictures p(64, 16, c.bpp);
  // Writing into both pictures leaves these units unchanged unless a later change overwrites them.
  for (auto [x, row, v] : c.previous) {
    p.Set(x, row, v, true);
    p.Set(x, row, v);
  }
  for (auto [x, row, v] : c.changes) p.Set(x, row, v);
  const Parsed b = p.Code(c.rect);
  EXPECT_EQ(b.first_x, c.first_x);
  EXPECT_EQ(b.first_row, c.first_row);
  EXPECT_EQ(b.records, c.expected);
}

// Worked costs for FlatAreaUsesModeTwoFromItsSecondRow. Row 6 against row 5 gives the codes 0 0 0,
// which costs 0, so it takes mode 2. Row 7 against row 6 gives 0 0x7001 0: two changes and one
// non-zero code. Against the previous picture the same row costs two changes and three non-zero
// codes, so mode 2 wins again. In NewContentOverOldIsCodedAsItsValues the rect starts at row 3, so
// only the values (one change, five units) and the previous picture (four changes) compete.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeltaCodeRows,
    ::testing::Values(
        RowCase{"OnePixelAtX37", 8, {{37, 3, 9}}, {}, {0, 0, 63, 15}, 37, 3, {{0, 1, 0, 1, {10}}}},
        RowCase{"GapInsideASpanIsCodedAsZeros",
                8,
                {{5, 3, 1}, {9, 3, 2}},
                {},
                {0, 0, 63, 15},
                5,
                3,
                {{0, 5, 0, 1, {2, 0, 0, 0, 3}}}},
        RowCase{"IndexBoundsCodeAsOneAndTwoFiftyFive",
                8,
                {{2, 0, 254}, {3, 0, 0}},
                {{3, 0, 7}},
                {0, 0, 63, 15},
                2,
                0,
                {{0, 2, 0, 1, {255, 1}}}},
        RowCase{"SkippedCountsUnchangedRowsAndOffsetMayBeNegative",
                8,
                {{20, 2, 4}, {12, 6, 4}},
                {},
                {0, 0, 63, 15},
                20,
                2,
                {{0, 1, 0, 1, {5}}, {-8, 1, 3, 1, {5}}}},
        // A new flat area: the first row against the old picture, the rest against the row below.
        RowCase{"FlatAreaUsesModeTwoFromItsSecondRow",
                16,
                {{4, 5, 0x1234},
                 {5, 5, 0x1234},
                 {6, 5, 0x1234},
                 {4, 6, 0x1234},
                 {5, 6, 0x1234},
                 {6, 6, 0x1234},
                 {4, 7, 0x1234},
                 {5, 7, 0x7000},
                 {6, 7, 0x1234}},
                {},
                {0, 0, 63, 15},
                4,
                5,
                {{0, 3, 0, 1, {0x1235, 0x1235, 0x1235}},
                 {0, 3, 0, 2, {0, 0, 0}},
                 {0, 3, 0, 2, {0, 0x7001, 0}}}},
        // Both predictions give codes of two changes and two non-zero codes: a tie keeps mode 1.
        RowCase{"TieBetweenModesKeepsModeOne",
                8,
                {{4, 5, 9}, {5, 5, 9}, {4, 6, 9}, {6, 6, 9}},
                {{5, 6, 3}},
                {0, 0, 63, 15},
                4,
                5,
                {{0, 2, 0, 1, {10, 10}}, {0, 3, 0, 1, {10, 0, 10}}}},
        // New content over different old content: against the old picture the codes alternate
        // (8 0 8 0 9), the values themselves form two runs, so every unit is coded as its value.
        RowCase{"NewContentOverOldIsCodedAsItsValues",
                8,
                {{0, 3, 7}, {2, 3, 7}, {4, 3, 8}},
                {{0, 3, 5}, {1, 3, 7}, {2, 3, 5}, {3, 3, 8}, {4, 3, 5}, {5, 3, 8}},
                {0, 3, 63, 15},
                0,
                3,
                {{0, 5, 0, 1, {8, 8, 8, 9, 9}}}},
        // The strip's first row has no row below inside the strip: always mode 1.
        RowCase{"FirstRowOfStripIsModeOne",
                16,
                {{4, 5, 9}, {5, 5, 9}, {4, 6, 9}, {5, 6, 9}},
                {},
                {0, 6, 63, 15},
                4,
                6,
                {{0, 2, 0, 1, {10, 10}}}},
        RowCase{"StripColumnsLimitTheScan",
                8,
                {{2, 1, 5}, {30, 1, 6}, {50, 1, 7}},
                {},
                {10, 0, 40, 15},
                30,
                1,
                {{0, 1, 0, 1, {7}}}},
        // Depth 4 codes byte columns: pixel 11 shares column 5 with pixel 10.
        RowCase{"FourBitPixelElevenIsByteColumnFive",
                4,
                {{5, 2, 0x0C}},  // pixel 10 black (0), pixel 11 index 12
                {},
                {0, 0, 31, 15},
                5,
                2,
                {{0, 1, 0, 1, {0x0D}}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vqr::screen

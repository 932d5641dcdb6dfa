/*
 * Checks that pieces pass in both directions between this codec and zlib at each level, that the
 * automatic level stores random data and compresses text, and that damaged, truncated or oversized
 * data is refused. Text builds varied but compressible lines, and ZlibPiece frames zlib's own
 * output the way the codec does.
 */
#include "filetransfer/piece_codec.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/le_bytes.h"
#include "filetransfer/testing/temp_tree.h"

namespace vqr::filetransfer {
namespace {

std::string Text(size_t n) {
  std::string out;
  for (int i = 0; out.size() < n; ++i) {
    out += "line " + std::to_string(i * 7919 % 1000) + " of the notes, with some words\n";
  }
  // Cut to exactly n bytes, so the last line may be partial.
  out.resize(n);
  return out;
}

// What another sender makes: the length, then zlib's own stream.
std::string ZlibPiece(const std::string& piece, int level) {
  std::string out(4 + compressBound(piece.size()), '\0');
  // compress2 reads the available room from produced and writes the compressed size back into it.
  uLongf produced = out.size() - 4;
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data() + 4), &produced,
                      reinterpret_cast<const Bytef*>(piece.data()), piece.size(), level),
            Z_OK);
  out.resize(4 + produced);
  StoreU32(out, 0, static_cast<uint32_t>(piece.size()));
  return out;
}

TEST(PieceCodecTest, PiecesTravelBothWaysBetweenThisCodecAndZlib) {
  const struct {
    const char* name;
    std::string piece;
  } cases[] = {
      {"one byte", "x"},
      {"text", Text(kPieceSize)},
      {"random", testing::RandomBytes(kPieceSize, 3)},
      {"half text, half random", Text(50000) + testing::RandomBytes(50000, 4)},
      {"zeros", std::string(kPieceSize, '\0')},
  };
  for (const auto& c : cases) {
    // -1 is the automatic choice, 0 forces stored blocks, and 12 is the highest level.
    for (int level : {-1, 0, 1, 6, 12}) {
      SCOPED_TRACE(std::string(c.name) + " at level " + std::to_string(level));
      const std::optional<std::string> packed = CompressPiece(c.piece, level);
      ASSERT_TRUE(packed);
      EXPECT_EQ(UncompressPiece(*packed), c.piece);
      // zlib reads it.
      std::string out(c.piece.size(), '\0');
      uLongf produced = out.size();
      // The 4-byte length prefix is skipped, so zlib sees only the stream.
      ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &produced,
                           reinterpret_cast<const Bytef*>(packed->data() + 4), packed->size() - 4),
                Z_OK);
      EXPECT_EQ(out, c.piece);
    }
    EXPECT_EQ(UncompressPiece(ZlibPiece(c.piece, 1)), c.piece) << c.name;
    EXPECT_EQ(UncompressPiece(ZlibPiece(c.piece, 9)), c.piece) << c.name;
  }
}

TEST(PieceCodecTest, TheChosenLevelStoresRandomDataAndCompressesText) {
  const std::string random = testing::RandomBytes(kPieceSize, 5);
  const std::optional<std::string> stored = CompressPiece(random);
  ASSERT_TRUE(stored);
  // Stored blocks: 5 bytes per block of at most 65535 bytes, the zlib header and check.
  EXPECT_LE(stored->size(), 4 + random.size() + 2 * 5 + 6);
  const std::optional<std::string> text = CompressPiece(Text(kPieceSize));
  ASSERT_TRUE(text);
  // Text must shrink below a quarter of its size, 25000 bytes.
  EXPECT_LT(text->size(), kPieceSize / 4);
  EXPECT_EQ(CompressPiece(""), std::string());
  EXPECT_EQ(UncompressPiece(""), std::string());
}

TEST(PieceCodecTest, DamagedOrOversizedPiecesAreRefused) {
  const std::string piece = Text(kPieceSize);
  const std::string good = *CompressPiece(piece);
  std::string longer = good;
  StoreU32(longer, 0, kPieceSize + 1);  // announces more than a piece
  std::string shorter = good;
  StoreU32(shorter, 0, kPieceSize - 1);  // the stream holds more than announced
  std::string flipped = good;
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
  std::string check = good;
  check.back() = static_cast<char>(check.back() ^ 1);  // the Adler-32 sum
  const std::string cases[] = {
      good.substr(0, 4), good.substr(0, good.size() - 1), longer, shorter, flipped, check};
  for (const std::string& c : cases) EXPECT_FALSE(UncompressPiece(c));
  // An intact piece is still refused when its length is one byte above max_length.
  EXPECT_FALSE(UncompressPiece(good, kPieceSize - 1));
  // Bytes behind the stream's end are left alone, as zlib's reader leaves them.
  EXPECT_EQ(UncompressPiece(good + "tail"), piece);
}

}  // namespace
}  // namespace vqr::filetransfer

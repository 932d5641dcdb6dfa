#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "screen/block_codec.h"
#include "screen/reference_codec.h"
#include "screen/testing/synthetic_desktop.h"
#include "screen/zlib_codec.h"
#include "screen/zlib_stream.h"

namespace vqr::screen {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out(n);
  for (auto& b : out) b = static_cast<uint8_t>(random());
  return out;
}

Bytes DesktopBytes() {
  const auto pixels = SyntheticDesktop(320, 200, 7);
  Bytes out(pixels.size() * 4);
  std::memcpy(out.data(), pixels.data(), out.size());
  return out;
}

// Every codec goes through the same checks; each adapter compresses and decompresses with a
// limit. The reference codec carries the input as one area of an 8-bit picture (rows of 1000
// bytes when the length allows, else one row) against a black reference.
struct Codec {
  std::string name;
  std::function<Bytes(const Bytes&)> compress;
  std::function<bool(const Bytes&, size_t limit, Bytes*)> decompress;
  std::function<size_t(size_t)> bound;
};

class CodecSuite : public ::testing::TestWithParam<int> {
 protected:
  Codec codec() {
    if (GetParam() == 0) {
      return {"zlib", [](const Bytes& in) { return ZlibCompress(in).value_or(Bytes{}); },
              [](const Bytes& framed, size_t limit, Bytes* out) {
                return ZlibUncompress(framed, limit, out);
              },
              [](size_t n) { return 4 + ZlibOutputSpace(n); }};
    }
    if (GetParam() == 2) return ReferenceAdapter();
    return {"block",
            [this](const Bytes& in) {
              Bytes out(BlockCodec::FramedBound(in.size()));
              out.resize(block_.BlockCompress(in, out));
              return out;
            },
            [this](const Bytes& framed, size_t limit, Bytes* out) {
              out->assign(limit, 0);
              const size_t n = block_.BlockDecompress(framed, *out);
              out->resize(n);
              return n > 0;
            },
            BlockCodec::FramedBound};
  }
  Codec ReferenceAdapter() {
    return {
        "reference",
        [this](const Bytes& in) {
          width_ = in.size() % 1000 == 0 ? 1000 : static_cast<int32_t>(in.size());
          rows_ = static_cast<int32_t>(in.size() / static_cast<size_t>(width_));
          DibBuffer black;
          DibBuffer picture;
          EXPECT_TRUE(black.Create(width_, rows_, 8) && picture.Create(width_, rows_, 8));
          for (int32_t y = 0; y < rows_; ++y) {
            std::memcpy(picture.row(y), &in[static_cast<size_t>(y * width_)], width_);
          }
          ReferenceEncoder encoder;
          encoder.Reset(8);
          encoder.AddArea(black, picture, {0, 0, width_, rows_});
          return encoder.Finish().value_or(Bytes{});
        },
        [this](const Bytes& framed, size_t limit, Bytes* out) {
          out->clear();
          DibBuffer black;
          if (!black.Create(width_, rows_, 8)) return false;
          const auto header = ParseReferenceHeader(framed, width_, rows_, limit);
          ReferenceDecoder decoder;
          if (!header || !decoder.Decode(*header, black)) return false;
          out->assign(decoder.content().begin(), decoder.content().end());
          return true;
        },
        [](size_t n) { return kReferenceHeaderSize + kReferenceAreaSize + ZSTD_compressBound(n); }};
  }
  BlockCodec block_;
  int32_t width_ = 1;
  int32_t rows_ = 1;
};

TEST_P(CodecSuite, RoundTripsRandomAndDesktopContentWithinTheOutputBound) {
  const Codec c = codec();
  for (const Bytes& input : {RandomBytes(1, 1), RandomBytes(100000, 2), DesktopBytes()}) {
    const Bytes framed = c.compress(input);
    ASSERT_GT(framed.size(), 4u) << c.name;
    EXPECT_EQ(*FramedLength(framed), input.size());
    EXPECT_LE(framed.size(), c.bound(input.size())) << c.name;
    Bytes back;
    ASSERT_TRUE(c.decompress(framed, input.size(), &back)) << c.name;
    EXPECT_EQ(back, input) << c.name;
  }
}

TEST_P(CodecSuite, RejectsAnnouncedLengthAboveTheCallersLimit) {
  const Codec c = codec();
  const Bytes input = DesktopBytes();
  Bytes framed = c.compress(input);
  Bytes back;
  EXPECT_FALSE(c.decompress(framed, input.size() - 1, &back)) << c.name;
  EXPECT_TRUE(back.empty());
  // A hostile prefix announcing 4 GiB is refused before anything is allocated.
  framed[0] = framed[1] = framed[2] = framed[3] = 0xFF;
  EXPECT_FALSE(c.decompress(framed, 6412, &back)) << c.name;
  EXPECT_TRUE(back.empty());
}

TEST_P(CodecSuite, DamagedOrForeignInputIsNotAccepted) {
  const Codec c = codec();
  const Bytes input = DesktopBytes();
  Bytes framed = c.compress(input);
  Bytes damaged = framed;
  for (size_t i = 4; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
  Bytes back;
  const bool ok = c.decompress(damaged, input.size(), &back);
  EXPECT_FALSE(ok && back == input) << c.name;
  Bytes truncated(framed.begin(), framed.begin() + static_cast<std::ptrdiff_t>(framed.size() / 2));
  EXPECT_FALSE(c.decompress(truncated, input.size(), &back) && back == input) << c.name;
  // The codec flag decides: a buffer of the other codec does not decode.
  const Bytes other = GetParam() != 1 ? [&] {
    Bytes out(BlockCodec::FramedBound(input.size()));
    out.resize(block_.BlockCompress(input, out));
    return out;
  }()
                                      : ZlibCompress(input).value();
  EXPECT_FALSE(c.decompress(other, input.size(), &back) && back == input) << c.name;
  EXPECT_FALSE(c.decompress(Bytes{1, 0, 0, 0}, 100, &back)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(EveryCodec, CodecSuite, ::testing::Values(0, 1, 2), [](const auto& info) {
  return info.param == 0 ? "Zlib" : info.param == 1 ? "Block" : "Reference";
});

TEST(ZlibCodec, FramesTheUncompressedLength) {
  const Bytes abc{'a', 'b', 'c'};
  const auto framed = ZlibCompress(abc);
  ASSERT_TRUE(framed);
  EXPECT_EQ(Bytes(framed->begin(), framed->begin() + 4), (Bytes{3, 0, 0, 0}));
  EXPECT_EQ((*framed)[4], 0x78);  // zlib header
  EXPECT_FALSE(ZlibCompress({}));
  Bytes out;
  EXPECT_FALSE(ZlibUncompress(Bytes{3, 0, 0, 0}, 100, &out));
  EXPECT_TRUE(out.empty());
}

TEST(ZlibCodec, ShortStreamLeavesSpacesUpToTheAnnouncedLength) {
  Bytes framed = *ZlibCompress(Bytes{'s', 'i', 'x', 'b', 'y', 't'});
  framed[0] = 10;
  Bytes out;
  EXPECT_TRUE(ZlibUncompress(framed, 10, &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "sixbyt    ");
}

// Pieces of every size class: smaller than the window, several chunks long, random and
// desktop-like, so that chunks are primed with input from the piece before and from their own.
std::vector<Bytes> StreamPieces() {
  std::vector<Bytes> pieces;
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    pieces.push_back(seed % 3 == 0   ? RandomBytes(ZlibStream::kChunkSize * 2 + 777, seed)
                     : seed % 2 != 0 ? RandomBytes(3000 * seed, seed)
                                     : DesktopBytes());
  }
  return pieces;
}

TEST(ZlibStream, PiecesDecodeToTheirConcatenationWhateverTheWorkers) {
  const ZlibSettings kSettings[] = {{},           {1, 0},        {1, 3},
                                    {1, 0, true}, {2, 0, true},  {3, 0, true},
                                    {9, 0, true}, {12, 0, true}, {2, 0, true, 9}};
  std::map<size_t, Bytes> first_output;  // by index into kSettings
  for (int workers : {0, 1, 3}) {
    for (size_t k = 0; k < std::size(kSettings); ++k) {
      const ZlibSettings settings = kSettings[k];
      ZlibStream stream(workers);
      stream.set_settings(settings);
      EXPECT_EQ(stream.size(), 0u);
      Bytes all;
      size_t last_size = 0;
      for (const Bytes& piece : StreamPieces()) {
        ASSERT_TRUE(stream.Append(piece));
        EXPECT_GT(stream.size(), last_size);
        last_size = stream.size();
        all.insert(all.end(), piece.begin(), piece.end());
      }
      const auto framed = stream.Finish();
      ASSERT_TRUE(framed);
      // The size reported before the end is what goes out but for the stream's closing bytes.
      EXPECT_EQ(framed->size(), last_size + 6);
      Bytes back;
      ASSERT_TRUE(ZlibUncompress(*framed, all.size(), &back)) << workers;
      EXPECT_EQ(back, all);
      EXPECT_TRUE(stream.empty());
      EXPECT_FALSE(stream.Finish());
      // The bytes do not depend on how many threads compressed them.
      const auto [first, fresh] = first_output.try_emplace(k, *framed);
      EXPECT_EQ(*framed, first->second) << workers << " " << k;
    }
  }
}

// Pieces of at most kSmallPiece bytes take the small level until they add up to kSmallBudget;
// the ones after that, and larger ones, the stream's level. Each chunk stands alone, so a piece
// adds as many bytes as it does in a stream of the level it was given.
TEST(ZlibStream, SmallPiecesTakeTheSmallLevelWithinTheBudget) {
  const Bytes desktop = DesktopBytes();
  std::vector<Bytes> pieces;
  for (size_t at = 0; at + ZlibStream::kSmallPiece <= desktop.size();
       at += ZlibStream::kSmallPiece) {
    pieces.emplace_back(desktop.begin() + at, desktop.begin() + at + ZlibStream::kSmallPiece);
  }
  const size_t within = ZlibStream::kSmallBudget / ZlibStream::kSmallPiece;
  ASSERT_GT(pieces.size(), within + 1);
  pieces.push_back(Bytes(desktop.begin(), desktop.begin() + ZlibStream::kSmallPiece + 1));
  // What each piece adds at levels 2 and 9 alone.
  auto growth = [&](ZlibSettings settings) {
    ZlibStream stream(0);
    stream.set_settings(settings);
    std::vector<size_t> added;
    size_t before = 0;
    for (const Bytes& piece : pieces) {
      EXPECT_TRUE(stream.Append(piece));
      added.push_back(stream.size() - before);
      before = stream.size();
    }
    return added;
  };
  const std::vector<size_t> low = growth({2, 0, true});
  const std::vector<size_t> high = growth({9, 0, true});
  const std::vector<size_t> mixed = growth({2, 0, true, 9});
  int64_t saved = 0;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const bool small = i < within;
    EXPECT_EQ(mixed[i], small ? high[i] : low[i]) << "piece " << i;
    if (small) saved += static_cast<int64_t>(low[i]) - static_cast<int64_t>(high[i]);
  }
  EXPECT_GT(saved, 0);
}

// Raw deflate data from libdeflate, reopened and followed by a closing empty block, inflates to
// its input: stored, fixed-code and dynamic-code blocks, at every level.
TEST(ZlibStream, ReopenedLastBlockLetsMoreBlocksFollow) {
  std::vector<Bytes> inputs = StreamPieces();
  inputs.push_back(Bytes{42});
  inputs.push_back(Bytes(300000, 0));
  inputs.push_back(Bytes{'a', 'b', 'a', 'b', 'a', 'b', 'c'});
  for (int level : {0, 1, 3, 6, 12}) {
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    ASSERT_NE(c, nullptr);
    for (const Bytes& input : inputs) {
      Bytes out(libdeflate_deflate_compress_bound(c, input.size()) + 8);
      const size_t n =
          libdeflate_deflate_compress(c, input.data(), input.size(), out.data(), out.size());
      ASSERT_GT(n, 0u);
      const size_t m = ReopenLastBlock(out.data(), n);
      ASSERT_GT(m, 0u) << level << " " << input.size();
      out.resize(m);
      EXPECT_EQ(Bytes(out.end() - 4, out.end()), (Bytes{0, 0, 0xFF, 0xFF}));
      out.insert(out.end(), {0x03, 0x00});  // a final empty block with fixed codes
      z_stream z{};
      ASSERT_EQ(inflateInit2(&z, -15), Z_OK);
      Bytes back(input.size() + 1);
      z.next_in = out.data();
      z.avail_in = static_cast<uInt>(out.size());
      z.next_out = back.data();
      z.avail_out = static_cast<uInt>(back.size());
      EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END) << level << " " << input.size();
      EXPECT_EQ(z.avail_in, 0u);
      back.resize(z.total_out);
      inflateEnd(&z);
      EXPECT_EQ(back, input) << level << " " << input.size();
    }
    libdeflate_free_compressor(c);
  }
  Bytes garbage = RandomBytes(1000, 5);
  garbage[0] = 0x07;  // a block of the reserved type 3
  EXPECT_EQ(ReopenLastBlock(garbage.data(), 200), 0u);
}

TEST(ZlibStream, PrimingWithTheEarlierInputFindsRepeatsAcrossChunks) {
  // The same random piece twice: the second copy costs almost nothing only when its chunks see
  // the first copy's last 32 KiB.
  const Bytes piece = RandomBytes(20000, 9);
  ZlibStream stream(2);
  ASSERT_TRUE(stream.Append(piece));
  const size_t one = stream.size();
  ASSERT_TRUE(stream.Append(piece));
  EXPECT_LT(stream.size() - one, 1000u);
  // A stream started after Finish or Reset begins without any earlier input.
  stream.Reset();
  ASSERT_TRUE(stream.Append(piece));
  EXPECT_EQ(stream.size(), one);
}

}  // namespace
}  // namespace vqr::screen

// The block codec: whole-buffer zstd compression, framed like the zlib codec (4-byte little-endian
// uncompressed length, then one zstd frame). It compresses desktop updates better than zlib at a
// lower speed, so the encoder picks it for large updates on slow links.
//
// One object per program. Its lock serializes all calls, which lets it keep one compression and one
// decompression context instead of building them for every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>

struct ZSTD_CCtx_s;
struct ZSTD_DCtx_s;

namespace vqr::screen {

class BlockCodec {
 public:
  // The compression level chosen by measurement on desktop updates (see docs/screen-encoding.md).
  static constexpr int kDefaultLevel = 16;

  explicit BlockCodec(int level = kDefaultLevel);
  ~BlockCodec();
  BlockCodec(const BlockCodec&) = delete;
  BlockCodec& operator=(const BlockCodec&) = delete;

  // Room a framed output needs for n input bytes: 4 + (1.5 x n + 200, rounded).
  static size_t FramedBound(size_t n);

  // Compresses `input` into `out` after the 4-byte prefix, writes n into the prefix and returns the
  // framed length. Returns 0 when `out` is smaller than FramedBound(n), when n does not fit 32
  // bits, or on a codec error.
  size_t BlockCompress(std::span<const uint8_t> input, std::span<uint8_t> out);

  // Decompresses a framed buffer into `out` and returns the number of bytes produced. The announced
  // length is the output limit; a buffer that announces more than `out` holds, or whose stream
  // would produce more than it announces, yields 0 and writes nothing beyond `out`. Damaged input
  // yields 0.
  size_t BlockDecompress(std::span<const uint8_t> framed, std::span<uint8_t> out);

 private:
  const int level_;
  std::mutex mu_;  // guards both contexts: one compression or decompression at a time
  ZSTD_CCtx_s* cctx_;
  ZSTD_DCtx_s* dctx_;
};

}  // namespace vqr::screen

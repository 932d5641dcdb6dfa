#include "screen/block_codec.h"

#include <zstd.h>

#include <limits>

#include "screen/zlib_codec.h"

namespace vqr::screen {

BlockCodec::BlockCodec(int level)
    : level_(level), cctx_(ZSTD_createCCtx()), dctx_(ZSTD_createDCtx()) {}

BlockCodec::~BlockCodec() {
  ZSTD_freeCCtx(cctx_);
  ZSTD_freeDCtx(dctx_);
}

size_t BlockCodec::FramedBound(size_t n) { return kFramePrefixSize + (3 * n + 400 + 1) / 2; }

size_t BlockCodec::BlockCompress(std::span<const uint8_t> input, std::span<uint8_t> out) {
  if (input.size() > std::numeric_limits<uint32_t>::max() ||
      out.size() < FramedBound(input.size())) {
    return 0;
  }
  std::lock_guard lock(mu_);
  if (cctx_ == nullptr) return 0;
  // The 1.5 x n + 200 space always exceeds zstd's own worst case, so a stream never fails to fit.
  const size_t space = FramedBound(input.size()) - kFramePrefixSize;
  const size_t written = ZSTD_compressCCtx(cctx_, out.data() + kFramePrefixSize, space,
                                           input.data(), input.size(), level_);
  if (ZSTD_isError(written)) return 0;
  const auto n = static_cast<uint32_t>(input.size());
  for (size_t i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(n >> (8 * i));
  return kFramePrefixSize + written;
}

size_t BlockCodec::BlockDecompress(std::span<const uint8_t> framed, std::span<uint8_t> out) {
  const auto announced = FramedLength(framed);
  if (!announced || *announced > out.size()) return 0;
  std::lock_guard lock(mu_);
  if (dctx_ == nullptr) return 0;
  // The announced length is the capacity: zstd stops with an error rather than write past it.
  const size_t produced =
      ZSTD_decompressDCtx(dctx_, out.data(), *announced, framed.data() + kFramePrefixSize,
                          framed.size() - kFramePrefixSize);
  if (ZSTD_isError(produced)) return 0;
  return produced;
}

}  // namespace vqr::screen

// Framed block-codec buffers as they arrive in screen updates.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "screen/block_codec.h"
#include "screen/zlib_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vqr::screen::BlockCodec codec;
  const std::span<const uint8_t> framed(data, size);
  // The output is exactly as large as the caller can take; the sanitizer catches any write past it.
  for (size_t limit : {size_t{0}, size_t{64}, size_t{100000}}) {
    std::vector<uint8_t> out(limit);
    const size_t n = codec.BlockDecompress(framed, out);
    const auto announced = vqr::screen::FramedLength(framed);
    if (n > limit || (n > 0 && (!announced || n > *announced))) std::abort();
  }
  std::vector<uint8_t> out(100000);
  const size_t n = codec.BlockDecompress(framed, out);
  if (n > 0) {
    out.resize(n);
    std::vector<uint8_t> again(vqr::screen::BlockCodec::FramedBound(n));
    again.resize(codec.BlockCompress(out, again));
    std::vector<uint8_t> back(n);
    if (codec.BlockDecompress(again, back) != n || back != out) std::abort();
  }
  return 0;
}

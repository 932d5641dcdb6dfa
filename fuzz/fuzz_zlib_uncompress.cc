// Framed zlib buffers as they arrive in screen updates, cursor shapes and file-transfer pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "screen/zlib_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> framed(data, size);
  // The limits of the callers: a cursor record, a file piece, an update of a large screen.
  for (size_t limit : {size_t{6412}, size_t{100000}, size_t{1} << 22}) {
    std::vector<uint8_t> out;
    const bool ok = vqr::screen::ZlibUncompress(framed, limit, &out);
    const auto announced = vqr::screen::FramedLength(framed);
    if (size <= 4 || *announced > limit) {
      if (ok || !out.empty()) std::abort();
    } else if (out.size() != *announced) {
      std::abort();
    }
  }
  // Whatever decompresses comes back the same through compression.
  std::vector<uint8_t> out;
  if (vqr::screen::ZlibUncompress(framed, 1 << 22, &out) && !out.empty()) {
    const auto again = vqr::screen::ZlibCompress(out);
    std::vector<uint8_t> back;
    if (!again || !vqr::screen::ZlibUncompress(*again, out.size(), &back) || back != out) {
      std::abort();
    }
  }
  return 0;
}

/*
 * Compresses whole buffers with zlib's one-shot compress behind a 4-byte uncompressed-length
 * prefix, and reverses this with uncompress.
 */
#include "screen/zlib_codec.h"

#include <zlib.h>

#include <limits>

#include "app/le_bytes.h"

namespace vqr::screen {

// Integer division: n = 1000 gives (12000 + 125) / 10 = 1212.
size_t ZlibOutputSpace(size_t n) { return (12 * n + 120 + 5) / 10; }

std::optional<uint32_t> FramedLength(std::span<const uint8_t> framed) {
  if (framed.size() < kFramePrefixSize) return std::nullopt;
  return LoadU32(framed, 0);
}

std::optional<std::vector<uint8_t>> ZlibCompress(std::span<const uint8_t> input) {
  // The length must fit the 32-bit prefix.
  if (input.empty() || input.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  std::vector<uint8_t> framed(kFramePrefixSize + ZlibOutputSpace(input.size()));
  uLongf compressed = framed.size() - kFramePrefixSize;
  if (compress(framed.data() + kFramePrefixSize, &compressed, input.data(), input.size()) != Z_OK) {
    return std::nullopt;
  }
  framed.resize(kFramePrefixSize + compressed);
  StoreU32(framed, 0, static_cast<uint32_t>(input.size()));
  return framed;
}

bool ZlibUncompress(std::span<const uint8_t> framed, size_t max_length, std::vector<uint8_t>* out) {
  out->clear();
  if (framed.size() <= kFramePrefixSize) return false;
  // It cannot be nullopt here, since the size was checked above.
  const uint32_t n = *FramedLength(framed);
  if (n > max_length) return false;
  // Bytes the stream does not write stay 0x20.
  out->assign(n, 0x20);
  uLongf produced = n;
  const int rc = uncompress(out->data(), &produced, framed.data() + kFramePrefixSize,
                            framed.size() - kFramePrefixSize);
  // produced is not compared with n, so out keeps n bytes even when fewer were inflated.
  return rc == Z_OK;
}

}  // namespace vqr::screen

#include "screen/zlib_codec.h"

#include <zlib.h>

#include <limits>

namespace vqr::screen {

size_t ZlibOutputSpace(size_t n) { return (12 * n + 120 + 5) / 10; }

std::optional<uint32_t> FramedLength(std::span<const uint8_t> framed) {
  if (framed.size() < kFramePrefixSize) return std::nullopt;
  return static_cast<uint32_t>(framed[0]) | static_cast<uint32_t>(framed[1]) << 8 |
         static_cast<uint32_t>(framed[2]) << 16 | static_cast<uint32_t>(framed[3]) << 24;
}

std::optional<std::vector<uint8_t>> ZlibCompress(std::span<const uint8_t> input) {
  if (input.empty() || input.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  std::vector<uint8_t> framed(kFramePrefixSize + ZlibOutputSpace(input.size()));
  uLongf compressed = framed.size() - kFramePrefixSize;
  if (compress(framed.data() + kFramePrefixSize, &compressed, input.data(), input.size()) != Z_OK) {
    return std::nullopt;
  }
  framed.resize(kFramePrefixSize + compressed);
  const auto n = static_cast<uint32_t>(input.size());
  for (size_t i = 0; i < 4; ++i) framed[i] = static_cast<uint8_t>(n >> (8 * i));
  return framed;
}

bool ZlibUncompress(std::span<const uint8_t> framed, size_t max_length, std::vector<uint8_t>* out) {
  out->clear();
  if (framed.size() <= kFramePrefixSize) return false;
  const uint32_t n = *FramedLength(framed);
  if (n > max_length) return false;
  out->assign(n, 0x20);
  uLongf produced = n;
  const int rc = uncompress(out->data(), &produced, framed.data() + kFramePrefixSize,
                            framed.size() - kFramePrefixSize);
  return rc == Z_OK;
}

}  // namespace vqr::screen

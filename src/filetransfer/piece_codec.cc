#include "filetransfer/piece_codec.h"

#include <zlib.h>

#include <limits>

#include "app/le_bytes.h"

namespace vqr::filetransfer {
namespace {

constexpr size_t kPrefix = 4;
constexpr size_t kSample = 4096;

std::optional<std::string> Deflate(std::string_view input, int level) {
  std::string out(kPrefix + compressBound(input.size()), '\0');
  uLongf produced = out.size() - kPrefix;
  if (compress2(reinterpret_cast<Bytef*>(out.data() + kPrefix), &produced,
                reinterpret_cast<const Bytef*>(input.data()), input.size(), level) != Z_OK) {
    return std::nullopt;
  }
  out.resize(kPrefix + produced);
  StoreU32(out, 0, static_cast<uint32_t>(input.size()));
  return out;
}

}  // namespace

std::optional<std::string> CompressPiece(std::string_view piece) {
  if (piece.empty()) return std::string();
  if (piece.size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  int level = 1;
  if (piece.size() > kSample) {
    const std::optional<std::string> sample = Deflate(piece.substr(0, kSample), 1);
    if (sample && (sample->size() - kPrefix) * 10 > kSample * 9) level = 0;
  }
  return Deflate(piece, level);
}

std::optional<std::string> UncompressPiece(std::string_view data, size_t max_length) {
  if (data.empty()) return std::string();
  if (data.size() <= kPrefix) return std::nullopt;
  const uint32_t n = LoadU32(data, 0);
  if (n > max_length) return std::nullopt;
  std::string out(n, '\0');
  uLongf produced = n;
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &produced,
                 reinterpret_cast<const Bytef*>(data.data() + kPrefix),
                 data.size() - kPrefix) != Z_OK ||
      produced != n) {
    return std::nullopt;
  }
  return out;
}

}  // namespace vqr::filetransfer

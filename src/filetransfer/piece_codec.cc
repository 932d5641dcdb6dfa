/*
 * Packs a piece as a 4-byte length followed by a zlib stream made with libdeflate, and unpacks it
 * again. Compressors are cached per thread, one per level, and decompressors once per thread, so
 * concurrent calls never share one. CompressPiece chooses the level, and Deflate compresses and
 * writes the prefix.
 */
#include "filetransfer/piece_codec.h"

#include <libdeflate.h>

#include <array>
#include <limits>
#include <memory>

#include "app/le_bytes.h"

namespace vqr::filetransfer {
namespace {

constexpr size_t kPrefix = 4;
constexpr size_t kSample = 4096;
constexpr int kMaxLevel = 12;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
struct DecompressorDeleter {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// A compressor keeps its tables between calls and is not to be shared: one per thread and level.
libdeflate_compressor* Compressor(int level) {
  thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorDeleter>, kMaxLevel + 1>
      compressors;
  // level is 0 to 12 here, because CompressPiece refuses higher levels and replaces negative ones.
  auto& c = compressors[static_cast<size_t>(level)];
  // Allocated on first use; a failed allocation stays null and is retried on the next call.
  if (!c) c.reset(libdeflate_alloc_compressor(level));
  return c.get();
}

libdeflate_decompressor* Decompressor() {
  thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> d(
      libdeflate_alloc_decompressor());
  return d.get();
}

std::optional<std::string> Deflate(std::string_view input, int level) {
  libdeflate_compressor* compressor = Compressor(level);
  if (compressor == nullptr) return std::nullopt;
  std::string out(kPrefix + libdeflate_zlib_compress_bound(compressor, input.size()), '\0');
  const size_t produced = libdeflate_zlib_compress(compressor, input.data(), input.size(),
                                                   out.data() + kPrefix, out.size() - kPrefix);
  if (produced == 0) return std::nullopt;
  out.resize(kPrefix + produced);
  StoreU32(out, 0, static_cast<uint32_t>(input.size()));
  return out;
}

}  // namespace

std::optional<std::string> CompressPiece(std::string_view piece, int level) {
  if (piece.empty()) return std::string();
  if (piece.size() > std::numeric_limits<uint32_t>::max() || level > kMaxLevel) {
    return std::nullopt;
  }
  if (level < 0) {
    level = kPieceLevel;
    // Pieces of at most 4096 bytes skip the sample and use kPieceLevel.
    if (piece.size() > kSample) {
      const std::optional<std::string> sample = Deflate(piece.substr(0, kSample), kPieceLevel);
      // Stored blocks are chosen when the sample shrinks by less than a tenth: a sample that
      // deflates to more than 3686 bytes (9/10 of 4096 is 3686.4) gives level 0. If the sample
      // fails to compress, the level stays kPieceLevel.
      if (sample && (sample->size() - kPrefix) * 10 > kSample * 9) level = 0;
    }
  }
  return Deflate(piece, level);
}

std::optional<std::string> UncompressPiece(std::string_view data, size_t max_length) {
  if (data.empty()) return std::string();
  if (data.size() <= kPrefix) return std::nullopt;
  const uint32_t n = LoadU32(data, 0);
  // The announced length is checked before the output is sized from it, so the allocation never
  // exceeds max_length.
  if (n > max_length) return std::nullopt;
  libdeflate_decompressor* decompressor = Decompressor();
  if (decompressor == nullptr) return std::nullopt;
  std::string out(n, '\0');
  size_t consumed = 0;
  size_t produced = 0;
  // Bytes after the stream's end are allowed, as zlib's reader allows them.
  if (libdeflate_zlib_decompress_ex(decompressor, data.data() + kPrefix, data.size() - kPrefix,
                                    out.data(), n, &consumed, &produced) != LIBDEFLATE_SUCCESS ||
      produced != n) {
    return std::nullopt;
  }
  return out;
}

}  // namespace vqr::filetransfer

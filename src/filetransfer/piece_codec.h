// The compression of one piece of file data: the piece's length (32-bit little-endian), then a zlib
// stream of it. An empty piece travels as no bytes at all.
//
// The level is chosen per piece: a piece whose first 4 KiB do not shrink by a tenth goes as stored
// blocks, so random or already compressed data costs no compression time; everything else goes at
// kPieceLevel. The streams are made and read with libdeflate (whole buffers, about twice as fast
// as zlib's deflate at its fastest level, and a better ratio); any zlib stream is read, and any
// zlib reader reads what is made. The figures behind the choice: bench/piece_codec_bench.cc.
// Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::filetransfer {

inline constexpr size_t kPieceSize = 100000;
// The level of compressible pieces (libdeflate's scale, 1 to 12; 0 would be stored blocks).
inline constexpr int kPieceLevel = 1;

// nullopt on an allocation failure or a piece above 4 GiB. `level` -1: chosen per piece as above;
// 0 to 12: that level (for measurements).
std::optional<std::string> CompressPiece(std::string_view piece, int level = -1);
// The piece; nullopt when the data is damaged or announces more than `max_length` bytes.
std::optional<std::string> UncompressPiece(std::string_view data, size_t max_length = kPieceSize);

}  // namespace vqr::filetransfer

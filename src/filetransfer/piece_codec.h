// The compression of one piece of file data: the piece's length (32-bit little-endian), then a zlib
// stream of it. An empty piece travels as no bytes at all.
//
// The level is chosen per piece: a piece whose first 4 KiB do not shrink by a tenth at the fastest
// level goes as stored blocks, so random or already compressed data costs no compression time;
// everything else goes at the fastest level, which keeps the sender ahead of the link on loopback.
// Thread-safe.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::filetransfer {

inline constexpr size_t kPieceSize = 100000;

// nullopt on a zlib failure (out of memory) or a piece above 4 GiB.
std::optional<std::string> CompressPiece(std::string_view piece);
// The piece; nullopt when the data is damaged or announces more than `max_length` bytes.
std::optional<std::string> UncompressPiece(std::string_view data, size_t max_length = kPieceSize);

}  // namespace vqr::filetransfer

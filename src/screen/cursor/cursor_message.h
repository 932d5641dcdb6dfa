// The cursor message (message type 128), little-endian, subcommand first:
//
//   1 position        16 bytes: 0 subcommand, 4 x (16-bit signed), 6 y (16-bit signed), 8 unused
//   2 standard shape  16 bytes: 0 subcommand, 4 unused, 8 identifier (32-bit), 12 unused
//   3 image shape     16 + n + 100 bytes: 0 subcommand, 4 zero, 8 zero, 12 n, 16 n bytes of the
//                     zlib-framed CursorRecord, then 100 unused zero bytes
//
// Positions are in the pixels of the first shared screen (desktop position minus its origin).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "platform/pointer_source.h"
#include "platform/screen_types.h"

namespace vqr::screen {

inline constexpr uint32_t kCursorPosition = 1;
inline constexpr uint32_t kCursorStandardShape = 2;
inline constexpr uint32_t kCursorImageShape = 3;
inline constexpr size_t kCursorMessageHeader = 16;
inline constexpr size_t kCursorImageTrailer = 100;
// The most compressed record bytes a receiver takes.
inline constexpr size_t kMaxCompressedCursor = 8192;

std::vector<uint8_t> CursorPositionMessage(platform::Point p);
std::vector<uint8_t> StandardShapeMessage(int32_t id);
// The image message for `image` (its record compressed); std::nullopt when the picture cannot be
// put in a record or compressed.
std::optional<std::vector<uint8_t>> ImageShapeMessage(const platform::CursorImage& image);

// What a received cursor message says.
struct CursorPosition {
  platform::Point p;
};
struct CursorStandardShape {
  int32_t id = 0;
};
struct CursorImageShape {
  platform::CursorImage image;
};
// An image message with n = 0: nothing to do.
struct CursorNothing {};
using CursorEvent =
    std::variant<CursorNothing, CursorPosition, CursorStandardShape, CursorImageShape>;

// std::nullopt for a message that breaks the layout: shorter than its subcommand's header, an
// unknown subcommand, n above kMaxCompressedCursor or past the message's end, a record that does
// not decompress to at least its 6412 bytes.
std::optional<CursorEvent> ParseCursorMessage(std::span<const uint8_t> message);

}  // namespace vqr::screen

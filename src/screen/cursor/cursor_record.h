// The picture of a pointer shape as it travels between the ends: a 6412-byte record with the hot
// spot, a 1-bit mask picture of 32 x 64 pixels and a 24-bit colour picture of 32 x 64 pixels, both
// bottom row first.
//
//   0     4     0
//   4     2     hot spot x
//   6     2     hot spot y
//   8     256   mask: rows of 4 bytes, bottom row first, most significant bit leftmost
//   264   6144  colour: rows of 96 bytes (blue, green, red), bottom row first
//   6408  4     colour flag: -1 with a colour picture, else 0
//
// A shape is 32 x 32 pixels. Without colour the mask holds the AND mask in its top 32 rows and the
// XOR mask in its bottom 32 (AND 0 XOR 0 black, 0 1 white, 1 0 transparent, 1 1 inverted screen).
// With colour the mask's top 32 rows are the AND mask and the colour picture's top 32 rows the
// colour drawn where AND is 0; the bottom 32 rows of both pictures lie outside the shape and hold
// a transparent area (AND 1, colour black).
//
// Building from a window system's ARGB picture: a picture of only opaque black, opaque white and
// fully transparent pixels goes as a monochrome shape, anything else as a colour shape with
// alpha 128 and above counted as opaque (the record has no alpha). A picture larger than 32 x 32
// is scaled down to fit, keeping its proportions (nearest pixel), with its hot spot scaled the
// same way: a shape cut at 32 pixels would lose its point or half its outline.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/pointer_source.h"

namespace vqr::screen {

inline constexpr size_t kCursorRecordSize = 6412;
inline constexpr int32_t kCursorSide = 32;

// The record for `image`; std::nullopt for an empty picture or one whose pixel count does not
// match its size.
std::optional<std::vector<uint8_t>> BuildCursorRecord(const platform::CursorImage& image);

// A shape read back from a record: 32 pixels wide, 32 high (64 when a colour picture uses its
// bottom half too), ARGB with straight alpha, top row first. Inverting pixels of a monochrome
// shape come out as opaque black, the nearest a plain picture gets.
platform::CursorImage DecodeCursorRecord(std::span<const uint8_t, kCursorRecordSize> record);

}  // namespace vqr::screen

// The standard pointer shapes: the names X desktops give their cursors (the legacy cursor-font
// names and the CSS names that cursor themes use) against the numeric identifiers 32512 to 32651
// that travel on the wire in place of a picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vqr::screen {

inline constexpr int32_t kFirstStandardCursor = 32512;
inline constexpr int32_t kLastStandardCursor = 32651;

inline constexpr int32_t kCursorArrow = 32512;
inline constexpr int32_t kCursorText = 32513;
inline constexpr int32_t kCursorWait = 32514;
inline constexpr int32_t kCursorCross = 32515;
inline constexpr int32_t kCursorUpArrow = 32516;
inline constexpr int32_t kCursorSizeNwse = 32642;
inline constexpr int32_t kCursorSizeNesw = 32643;
inline constexpr int32_t kCursorSizeWe = 32644;
inline constexpr int32_t kCursorSizeNs = 32645;
inline constexpr int32_t kCursorSizeAll = 32646;
inline constexpr int32_t kCursorProhibited = 32648;
inline constexpr int32_t kCursorHand = 32649;
inline constexpr int32_t kCursorAppStarting = 32650;
inline constexpr int32_t kCursorHelp = 32651;

// The identifier of the shape named `name` (case-sensitive, as X names are); std::nullopt for a
// name outside the table (the shape then travels as a picture).
std::optional<int32_t> StandardCursorId(std::string_view name);

// The usual X name of the shape `id` (the CSS name); empty for an identifier without a shape.
std::string_view StandardCursorName(int32_t id);

}  // namespace vqr::screen

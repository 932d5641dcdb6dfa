// The view-information messages (type 256) that viewers exchange, little-endian:
//
//   ViewInfo (36 bytes):      0 subcommand 1 | 4 sender's participant ID | 8 shown screen |
//                             12 zoom flag (-1/0) | 16 high-colour flag (-1/0) |
//                             20 visible area left, top, right, bottom (zero in zoom mode)
//   ForceViewMode (12 bytes): 0 subcommand 2 | 4 mode flag (0 scroll, -1 no change, other zoom) | 8
//   0
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "platform/screen_types.h"

namespace vqr::view {

inline constexpr int16_t kViewMessageType = 256;
inline constexpr size_t kViewInfoSize = 36;
inline constexpr size_t kForceViewModeSize = 12;

struct ViewInfo {
  int32_t sender = 0;
  int32_t shown_screen = -1;
  bool zoom = false;
  bool high_colour = false;
  platform::Rect visible;  // remote pixels, right and bottom exclusive
  bool operator==(const ViewInfo&) const = default;
};

// What a receiver does on ForceViewMode.
enum class ForcedMode { kScroll, kZoom, kNoChange };

struct ForceViewMode {
  ForcedMode mode = ForcedMode::kNoChange;
  bool operator==(const ForceViewMode&) const = default;
};

std::array<uint8_t, kViewInfoSize> EncodeViewInfo(const ViewInfo& info);
std::array<uint8_t, kForceViewModeSize> EncodeForceViewMode(ForcedMode mode);

// A ViewInfo only with 36 bytes and subcommand 1, a ForceViewMode only with 12 bytes and
// subcommand 2; anything else is nullopt.
std::optional<std::variant<ViewInfo, ForceViewMode>> DecodeViewMessage(
    std::span<const uint8_t> message);

}  // namespace vqr::view

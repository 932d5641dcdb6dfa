// The remote input message (type 4): one mouse or keyboard event, exactly 28 bytes, little-endian.
//
//   mouse:    0 kind=0 | 4 x | 8 y | 12 wheel delta | 16 flags | 20 0 | 24 0   (x, y, delta signed)
//   keyboard: 0 kind=1 | 4 virtual key (16) | 6 scan code (16) | 8 flags | 12..27 0
//
// x and y are remote pixels: 0 is the left and top edge of the captured area.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace vqr::view {

inline constexpr size_t kRemoteInputSize = 28;

// Mouse flags.
inline constexpr uint32_t kMouseMove = 0x0001;
inline constexpr uint32_t kMouseLeftDown = 0x0002;
inline constexpr uint32_t kMouseLeftUp = 0x0004;
inline constexpr uint32_t kMouseRightDown = 0x0008;
inline constexpr uint32_t kMouseRightUp = 0x0010;
inline constexpr uint32_t kMouseMiddleDown = 0x0020;
inline constexpr uint32_t kMouseMiddleUp = 0x0040;
inline constexpr uint32_t kMouseWheel = 0x0800;
inline constexpr uint32_t kMouseAbsolute = 0x8000;
// Flags that press, release or turn something (the ones that count as a click).
inline constexpr uint32_t kMouseButtonFlags = kMouseLeftDown | kMouseLeftUp | kMouseRightDown |
                                              kMouseRightUp | kMouseMiddleDown | kMouseMiddleUp |
                                              kMouseWheel;

// Keyboard flags.
inline constexpr uint32_t kKeyExtended = 0x0001;
inline constexpr uint32_t kKeyUp = 0x0002;
inline constexpr uint32_t kKeyScanCode = 0x0008;

struct MouseInput {
  int32_t x = 0;
  int32_t y = 0;
  int32_t wheel_delta = 0;
  uint32_t flags = 0;
  bool operator==(const MouseInput&) const = default;
};

struct KeyInput {
  uint16_t virtual_key = 0;
  uint16_t scan_code = 0;  // 0: not given
  uint32_t flags = 0;
  bool operator==(const KeyInput&) const = default;
};

using RemoteInput = std::variant<MouseInput, KeyInput>;

std::array<uint8_t, kRemoteInputSize> EncodeRemoteInput(const RemoteInput& input);

// nullopt unless the record is exactly 28 bytes of kind 0 or 1. The padding is not checked.
std::optional<RemoteInput> DecodeRemoteInput(std::span<const uint8_t> record);

}  // namespace vqr::view

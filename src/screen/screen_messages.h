// The screen messages (message type 2, sent to all participants). Every payload starts with a
// 32-bit subcommand:
//   1 screen description: 1; 8 zero bytes; the 6844-byte screen record          (6856 bytes)
//   2 screen update:      2; codec (1 zlib, 0 block codec); screen index; framed data
//   3 screen closed:      3; 0; 0; screen index                                  (16 bytes)
// All fields little-endian.
//
// Screen record layout as carried by the description (offsets within the record):
//   0 device name (32)  32 index  36 screen context  40 context kind  44 width (16-bit)
//   46 height (16-bit)  48..135 buffer handles  136 shown buffer  140 depth  144 origin x (16-bit)
//   146 origin y (16-bit)  148..167 work buffers and queue  168 dirty rectangles (351 x 16)
//   5784 dirty count  5788 record lock (24)  5812 palette block (1032)
// Handles, references and the lock mean nothing to a receiver; we send them as zeros rather than
// hand our memory addresses to the other side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "screen/palette_block.h"
#include "screen/screen_record.h"

namespace vqr::screen {

inline constexpr int32_t kScreenDescription = 1;
inline constexpr int32_t kScreenUpdate = 2;
inline constexpr int32_t kScreenClosed = 3;

inline constexpr int32_t kCodecBlock = 0;
inline constexpr int32_t kCodecZlib = 1;

inline constexpr size_t kScreenRecordSize = 6844;
inline constexpr size_t kDescriptionRecordOffset = 12;
inline constexpr size_t kScreenDescriptionSize = kDescriptionRecordOffset + kScreenRecordSize;
inline constexpr size_t kScreenUpdateHeaderSize = 12;
inline constexpr size_t kScreenClosedSize = 16;

inline constexpr size_t kRecordIndexOffset = 32;
inline constexpr size_t kRecordWidthOffset = 44;
inline constexpr size_t kRecordHeightOffset = 46;
inline constexpr size_t kRecordDepthOffset = 140;
inline constexpr size_t kRecordOriginOffset = 144;
inline constexpr size_t kRecordDirtyOffset = 168;
inline constexpr size_t kRecordDirtyCountOffset = 5784;
inline constexpr size_t kRecordPaletteOffset = 5812;

// What a receiver takes from a screen record.
struct ScreenDescription {
  std::string device_name;
  int32_t index = 0;
  int16_t width = 0;
  int16_t height = 0;
  int32_t depth = 0;
  PaletteBlock palette{};
};

// The 6844-byte record of `r` (reads its dirty list under the record lock).
std::vector<uint8_t> SerializeScreenRecord(ScreenRecord& r);

// Reads the fields a receiver uses from a record; std::nullopt when fewer than 6844 bytes are
// given. The values are as received: the caller checks them.
std::optional<ScreenDescription> ParseScreenRecord(std::span<const uint8_t> record);

std::vector<uint8_t> BuildScreenDescription(ScreenRecord& r);
std::vector<uint8_t> BuildScreenUpdate(int32_t codec, int32_t index,
                                       std::span<const uint8_t> framed);
std::vector<uint8_t> BuildScreenClosed(int32_t index);

}  // namespace vqr::screen

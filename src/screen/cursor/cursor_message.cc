/*
 * Builds and parses the cursor message. Each builder allocates a zeroed 16-byte header and stores
 * the subcommand and its fields little-endian. The image builder also appends the zlib-framed
 * cursor record and a zero trailer. The parser dispatches on the subcommand and bounds the
 * compressed length by both the cap and the bytes actually present. It then decompresses under a
 * length cap before decoding the fixed-size record.
 */
#include "screen/cursor/cursor_message.h"

#include "app/le_bytes.h"
#include "screen/cursor/cursor_record.h"
#include "screen/zlib_codec.h"

namespace vqr::screen {
namespace {

// The most a record may announce as its uncompressed length: a record with room to spare, never
// the allocation a hostile length would ask for.
constexpr size_t kMaxRecordLength = 4 * kCursorRecordSize;

}  // namespace

std::vector<uint8_t> CursorPositionMessage(platform::Point p) {
  std::vector<uint8_t> m(kCursorMessageHeader, 0);
  StoreLe32(&m[0], kCursorPosition);
  // Only the low 16 bits of each coordinate are stored, so a value outside the int16 range does
  // not come back as it was sent.
  StoreLe16(&m[4], static_cast<uint16_t>(static_cast<int16_t>(p.x)));
  StoreLe16(&m[6], static_cast<uint16_t>(static_cast<int16_t>(p.y)));
  return m;
}

std::vector<uint8_t> StandardShapeMessage(int32_t id) {
  std::vector<uint8_t> m(kCursorMessageHeader, 0);
  StoreLe32(&m[0], kCursorStandardShape);
  StoreLe32(&m[8], static_cast<uint32_t>(id));
  return m;
}

std::optional<std::vector<uint8_t>> ImageShapeMessage(const platform::CursorImage& image) {
  const std::optional<std::vector<uint8_t>> record = BuildCursorRecord(image);
  if (!record) return std::nullopt;
  const std::optional<std::vector<uint8_t>> packed = ZlibCompress(*record);
  // A record whose compressed form exceeds what a receiver accepts is refused here rather than
  // sent.
  if (!packed || packed->size() > kMaxCompressedCursor) return std::nullopt;
  std::vector<uint8_t> m(kCursorMessageHeader + packed->size() + kCursorImageTrailer, 0);
  StoreLe32(&m[0], kCursorImageShape);
  StoreLe32(&m[12], static_cast<uint32_t>(packed->size()));
  std::copy(packed->begin(), packed->end(), m.begin() + kCursorMessageHeader);
  return m;
}

std::optional<CursorEvent> ParseCursorMessage(std::span<const uint8_t> m) {
  if (m.size() < kCursorMessageHeader) return std::nullopt;
  switch (LoadLe32(m.data())) {
    case kCursorPosition:
      return CursorPosition{{LoadLeI16(&m[4]), LoadLeI16(&m[6])}};
    case kCursorStandardShape:
      return CursorStandardShape{LoadLeI32(&m[8])};
    case kCursorImageShape: {
      const uint32_t n = LoadLe32(&m[12]);
      if (n == 0) return CursorNothing{};
      // The header check above guarantees m.size() is at least kCursorMessageHeader, so this
      // subtraction cannot wrap. A message announcing more bytes than it carries is refused.
      if (n > kMaxCompressedCursor || n > m.size() - kCursorMessageHeader) return std::nullopt;
      std::vector<uint8_t> record;
      // A decompressed record longer than kCursorRecordSize, up to kMaxRecordLength, is accepted;
      // only its first kCursorRecordSize bytes are decoded.
      if (!ZlibUncompress(m.subspan(kCursorMessageHeader, n), kMaxRecordLength, &record) ||
          record.size() < kCursorRecordSize) {
        return std::nullopt;
      }
      return CursorImageShape{DecodeCursorRecord(
          std::span<const uint8_t, kCursorRecordSize>(record.data(), kCursorRecordSize))};
    }
    default:
      return std::nullopt;
  }
}

}  // namespace vqr::screen

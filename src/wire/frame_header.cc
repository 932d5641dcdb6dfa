/*
 * Packs and unpacks the 26-byte little-endian frame header field by field at fixed offsets, and
 * computes the payload's word-sum checksum. EncodeFrameHeader writes through WriteFrameHeader,
 * while StoreFrameSequence and ReadFrameHeader repeat the same offsets, so a layout change must
 * touch all three places.
 */
#include "wire/frame_header.h"

#include <cstring>

#include "app/le_bytes.h"

namespace vqr::wire {

// The caller must supply at least 26 writable bytes; nothing here checks the size.
void WriteFrameHeader(const FrameHeader& header, char* out) {
  std::memcpy(out, kFrameMagic.data(), kFrameMagic.size());
  out[5] = static_cast<char>(header.kind);
  StoreLe32(out + 6, header.sequence);
  out[10] = static_cast<char>(header.sender_id);
  out[11] = static_cast<char>(header.destination_id);
  StoreLe32(out + 12, header.checksum);
  // A negative length is stored as its two's-complement bits, and ReadFrameHeader casts them back,
  // so -1 round-trips.
  StoreLe32(out + 16, static_cast<uint32_t>(header.payload_length));
  StoreLe16(out + 20, static_cast<uint16_t>(header.message_type));
  StoreLe16(out + 22, header.chunk_index);
  StoreLe16(out + 24, header.chunk_count);
}

// A buffer shorter than a header is left untouched rather than written past its end.
void StoreFrameSequence(uint32_t sequence, std::string& frame) {
  if (frame.size() >= kFrameHeaderSize) StoreLe32(frame.data() + 6, sequence);
}

std::string EncodeFrameHeader(const FrameHeader& header) {
  std::string bytes(kFrameHeaderSize, '\0');
  WriteFrameHeader(header, bytes.data());
  return bytes;
}

std::optional<FrameHeader> ReadFrameHeader(std::string_view bytes) {
  // Only the size and the magic are checked; kind, ids and lengths come back unvalidated.
  if (bytes.size() < kFrameHeaderSize || bytes.substr(0, kFrameMagic.size()) != kFrameMagic) {
    return std::nullopt;
  }
  const char* in = bytes.data();
  FrameHeader header;
  header.kind = static_cast<uint8_t>(in[5]);
  header.sequence = LoadLe32(in + 6);
  header.sender_id = static_cast<uint8_t>(in[10]);
  header.destination_id = static_cast<uint8_t>(in[11]);
  header.checksum = LoadLe32(in + 12);
  header.payload_length = static_cast<int32_t>(LoadLe32(in + 16));
  header.message_type = static_cast<int16_t>(LoadLe16(in + 20));
  header.chunk_index = LoadLe16(in + 22);
  header.chunk_count = LoadLe16(in + 24);
  return header;
}

uint32_t FrameChecksum(std::string_view payload) {
  const char* in = payload.data();
  // The division rounds down, so a 9-byte payload adds two words and skips its last byte.
  const size_t words = payload.size() / 4;
  uint32_t sum = 0;
  for (size_t i = 0; i < words; ++i) sum += LoadLe32(in + 4 * i);
  return sum;
}

// The fields not set here keep FrameHeader's zero defaults, the values a bare control frame
// carries.
FrameHeader ControlFrameHeader(FrameKind kind, uint32_t sequence, uint8_t sender_id,
                               uint8_t destination_id) {
  FrameHeader header;
  header.kind = kind;
  header.sequence = sequence;
  header.sender_id = sender_id;
  header.destination_id = destination_id;
  return header;
}

}  // namespace vqr::wire

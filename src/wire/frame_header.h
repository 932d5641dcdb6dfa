// The 26-byte header in front of every frame that travels between participants, little-endian,
// no padding:
//
//   offset width field
//        0     5 magic "VQRPK"
//        5     1 kind: 3 data chunk, 1 acknowledgement, 2 resend request
//        6     4 sequence (unsigned)
//       10     1 sender id, 0 to 15
//       11     1 destination id; 255 = every participant
//       12     4 checksum: 32-bit word sum of the payload, 0 without payload
//       16     4 payload length (signed), 0 to 50000
//       20     2 message type (signed)
//       22     2 chunk index, 0-based
//       24     2 chunk count
//
// A data chunk is the header and `payload_length` bytes, a slice of a sealed message. Control
// frames (acknowledgements, resend requests) are a bare header whose payload length, checksum,
// message type, chunk index and chunk count are 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::wire {

inline constexpr size_t kFrameHeaderSize = 26;
inline constexpr std::string_view kFrameMagic = "VQRPK";
inline constexpr int32_t kMaxChunkPayload = 50000;
inline constexpr size_t kMaxChunksPerMessage = 1000;
inline constexpr uint8_t kEveryParticipant = 255;
inline constexpr int kParticipantSlots = 16;
inline constexpr int kMaxMessageType = 512;

enum FrameKind : uint8_t {
  kFrameAcknowledgement = 1,
  kFrameResendRequest = 2,
  kFrameData = 3,
};

struct FrameHeader {
  uint8_t kind = kFrameData;  // any value other than 1 and 2 is taken as data on receipt
  uint32_t sequence = 0;
  uint8_t sender_id = 0;
  uint8_t destination_id = 0;
  uint32_t checksum = 0;
  int32_t payload_length = 0;
  int16_t message_type = 0;
  uint16_t chunk_index = 0;
  uint16_t chunk_count = 0;

  bool operator==(const FrameHeader&) const = default;
};

// Writes the 26 header bytes, magic included, to `out`.
void WriteFrameHeader(const FrameHeader& header, char* out);
std::string EncodeFrameHeader(const FrameHeader& header);
// Rewrites the sequence field of a whole frame (at least 26 bytes) in place.
void StoreFrameSequence(uint32_t sequence, std::string& frame);

// Reads a header from the first 26 bytes of `bytes`. Returns nullopt when fewer than 26 bytes are
// given or they do not begin with the magic. Field values are returned as they stand: the payload
// length in particular is checked by the caller against 0..50000 and against what was received.
std::optional<FrameHeader> ReadFrameHeader(std::string_view bytes);

// The payload read as little-endian unsigned 32-bit words and added modulo 2^32; trailing bytes
// beyond the last whole word are not counted; an empty payload gives 0.
uint32_t FrameChecksum(std::string_view payload);

// A bare control frame (acknowledgement or resend request).
FrameHeader ControlFrameHeader(FrameKind kind, uint32_t sequence, uint8_t sender_id,
                               uint8_t destination_id);

}  // namespace vqr::wire

// Building and splitting frames in tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "wire/frame_header.h"

namespace vqr::wire {

// A data chunk with a correct checksum.
inline std::string DataFrame(uint32_t sequence, uint8_t sender, uint8_t destination, int16_t type,
                             uint16_t index, uint16_t count, std::string_view payload) {
  // The checksum and length are taken from `payload` as passed, so the bytes appended after the
  // header must be exactly those.
  FrameHeader header;
  header.kind = kFrameData;
  header.sequence = sequence;
  header.sender_id = sender;
  header.destination_id = destination;
  header.checksum = FrameChecksum(payload);
  header.payload_length = static_cast<int32_t>(payload.size());
  header.message_type = type;
  header.chunk_index = index;
  header.chunk_count = count;
  return EncodeFrameHeader(header) + std::string(payload);
}

// A control frame is a header alone, with no payload bytes after it.
inline std::string ControlFrame(FrameKind kind, uint32_t sequence, uint8_t sender,
                                uint8_t destination) {
  return EncodeFrameHeader(ControlFrameHeader(kind, sequence, sender, destination));
}

struct SplitFrame {
  FrameHeader header;
  std::string payload;
};

// Splits a run of whole, well-formed frames (as the outbound queue writes them).
inline std::vector<SplitFrame> SplitFrames(std::string_view bytes) {
  std::vector<SplitFrame> frames;
  // Stops at the first header that does not decode, has a negative length or claims more payload
  // than remains; the frames split before it are still returned, and a tail shorter than a header
  // is left out.
  while (bytes.size() >= kFrameHeaderSize) {
    const auto header = ReadFrameHeader(bytes);
    if (!header || header->payload_length < 0 ||
        bytes.size() < kFrameHeaderSize + header->payload_length) {
      break;
    }
    frames.push_back(
        {*header, std::string(bytes.substr(kFrameHeaderSize, header->payload_length))});
    // Each step removes one header and its payload, e.g. a 5-byte payload removes kFrameHeaderSize
    // + 5 bytes.
    bytes.remove_prefix(kFrameHeaderSize + header->payload_length);
  }
  return frames;
}

}  // namespace vqr::wire

// The two records of the frame stream. A data write is the 20-byte head below followed by a batch
// of frames; the relay answers it with a 4-byte result (kDataWriteAnswerSize). A read request is a
// bare 16-byte head of type 8; after it the connection carries only forwarded frames.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "protocol/request_header.h"

namespace vqr::protocol {

inline constexpr size_t kDataWriteAnswerSize = 4;

// Result word of a data write answer (little-endian 32-bit).
enum DataWriteResult : uint32_t {
  kDataWriteRefused = 0,   // unknown session or participant, bad token, or a malformed batch
  kDataWriteAccepted = 1,  // the batch was split and its frames queued (some may have been dropped)
};

// 0 type 7, 2 zero, 4 session ID, 8 token, 12 participant ID, 16 batch length.
struct DataWriteHeader {
  RequestHeader header{kDataWrite};
  uint32_t batch_length = 0;

  std::string Encode() const;
  static std::optional<DataWriteHeader> Decode(std::string_view record);
};

std::string EncodeDataWriteAnswer(DataWriteResult result);

// What the relay writes on a direct read stream that had nothing to carry for its keep-alive
// period: a bare frame header with kind 0 and sender 255, which no participant sends and every
// frame parser skips. Clients use it to tell a quiet stream from a dead one.
inline constexpr size_t kStreamKeepAliveSize = 26;
std::string_view StreamKeepAlive();

}  // namespace vqr::protocol

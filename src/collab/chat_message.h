// The chat line between participants (message type 32) and the helpers that show it.
//
// The payload is exactly 580 bytes, little-endian:
//   0   sender's participant ID (32 bits)
//   4   64 bytes reserved, zero
//   68  the line: at most 511 bytes of UTF-8, zero bytes to the end of the 512-byte field
// The line travels as UTF-8 so that every script survives; a longer line is cut at the last whole
// character that fits in 511 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "session/participant_table.h"

namespace vqr::collab {

inline constexpr size_t kChatMessageSize = 580;
inline constexpr size_t kChatLineOffset = 68;
inline constexpr size_t kChatLineField = 512;
inline constexpr size_t kChatLineMaxBytes = 511;
// The sender ID of a line that no participant wrote (a notice such as a new fileboard file).
inline constexpr int32_t kNoSender = -1;

// The longest prefix of `text` of at most `max_bytes` bytes that does not end inside a UTF-8
// character. Bytes that are not UTF-8 count as characters of one byte each.
std::string_view Utf8Prefix(std::string_view text, size_t max_bytes);

// The 580-byte payload for `line` from `sender` (the line cut by Utf8Prefix).
std::string EncodeChatMessage(int32_t sender, std::string_view line);

struct ChatLine {
  int32_t sender = 0;
  std::string text;  // up to the first zero byte of the field, never longer than 511 bytes
};
// nullopt unless `payload` is exactly 580 bytes.
std::optional<ChatLine> DecodeChatMessage(std::string_view payload);

// The sender's name as the chat shows it: the name in `names` (the participant names table) when
// `id` is not kNoSender and the table holds it, "(?)" otherwise.
std::string ChatSenderName(const session::ParticipantTable& names, int32_t id);

// A typed or pasted text as one line: every line break (CR LF, LF or CR) removed.
std::string JoinLines(std::string_view text);

}  // namespace vqr::collab

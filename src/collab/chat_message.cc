#include "collab/chat_message.h"

#include <algorithm>

#include "app/le_bytes.h"

namespace vqr::collab {
namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length a UTF-8 lead byte announces; 1 for bytes that cannot lead a longer sequence.
size_t SequenceLength(unsigned char c) {
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

}  // namespace

std::string_view Utf8Prefix(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t cut = max_bytes;
  // Walk back over at most three continuation bytes to the lead byte of the character that
  // straddles the cut; keep it only when it ends within the limit.
  size_t lead = cut;
  while (lead > 0 && cut - lead < 4 && IsContinuation(static_cast<unsigned char>(text[lead]))) {
    --lead;
  }
  if (lead < cut && !IsContinuation(static_cast<unsigned char>(text[lead]))) {
    const size_t length = SequenceLength(static_cast<unsigned char>(text[lead]));
    if (length > 1 && lead + length > cut) cut = lead;
  }
  return text.substr(0, cut);
}

std::string EncodeChatMessage(int32_t sender, std::string_view line) {
  std::string out(kChatMessageSize, '\0');
  StoreI32(out, 0, sender);
  const std::string_view cut = Utf8Prefix(line.substr(0, line.find('\0')), kChatLineMaxBytes);
  std::copy(cut.begin(), cut.end(), out.begin() + kChatLineOffset);
  return out;
}

std::optional<ChatLine> DecodeChatMessage(std::string_view payload) {
  if (payload.size() != kChatMessageSize) return std::nullopt;
  std::string_view field = payload.substr(kChatLineOffset, kChatLineField);
  field = field.substr(0, std::min(field.find('\0'), kChatLineMaxBytes));
  return ChatLine{LoadI32(payload, 0), std::string(field)};
}

std::string ChatSenderName(const session::ParticipantTable& names, int32_t id) {
  if (id == kNoSender) return "(?)";
  const int index = names.IndexOf(id);
  if (index < 0) return "(?)";
  return names.UserNameAt(index);
}

std::string JoinLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

}  // namespace vqr::collab

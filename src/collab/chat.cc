#include "collab/chat.h"

#include "app/cp1252.h"
#include "collab/chat_message.h"
#include "session/message_types.h"

namespace vqr::collab {

bool Chat::SendChat(std::string_view text) {
  if (text.empty()) return false;
  const std::string message = EncodeChatMessage(membership_.ids().participant_id, text);
  return packets_.SendSessionMessage(session::kChatMessage, message, 0);
}

bool Chat::Say(std::string_view text) {
  if (!SendChat(text)) return false;
  Show(membership_.ids().participant_id, Utf8Prefix(text, kChatLineMaxBytes));
  return true;
}

void Chat::ShowNotice(std::string_view text) { Show(kNoSender, text); }

void Chat::HandleMessage(std::string_view message, uint8_t sender) {
  // The relay lets a participant send only under its own ID; a line whose ID field names someone
  // else is put in another participant's mouth and is dropped.
  std::optional<ChatLine> line = DecodeChatMessage(message);
  if (line && line->sender == static_cast<int32_t>(sender)) Show(line->sender, line->text);
}

void Chat::Show(int32_t sender, std::string_view text) {
  if (!display_) return;
  ShownChatLine shown;
  shown.sender = sender;
  if (sender != kNoSender)
    shown.name = app::Cp1252ToUtf8(ChatSenderName(membership_.names(), sender));
  shown.text = std::string(text);
  display_->ChatLineArrived(shown);
}

}  // namespace vqr::collab

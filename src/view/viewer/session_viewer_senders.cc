#include "view/viewer/session_viewer_senders.h"

#include <string_view>

#include "session/message_types.h"

namespace vqr::view {
namespace {

constexpr int kCommandLimitMs = 100;

std::string_view AsText(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool SessionViewerSenders::Send(int32_t destination, std::span<const uint8_t> record) {
  if (destination < 0 || destination > session::kMaxParticipants) return false;
  return packets_.SendSessionMessage(session::kRemoteInputMessage, AsText(record),
                                     static_cast<uint8_t>(destination));
}

bool SessionViewerSenders::SendViewMessage(std::span<const uint8_t> message) {
  return packets_.SendSessionMessage(session::kViewInformationMessage, AsText(message), 0);
}

void SessionViewerSenders::SendScreenLock(bool lock) {
  if (!send_command_) return;
  send_command_(lock ? session::kLockScreenCommand : session::kUnlockScreenCommand,
                kCommandLimitMs);
}

void SessionViewerSenders::SetDepth(int32_t depth) {
  if (!send_command_) return;
  const int32_t code = depth == 4    ? session::kDepth4Command
                       : depth == 8  ? session::kDepth8Command
                       : depth == 16 ? session::kDepth16Command
                                     : 0;
  if (code != 0) send_command_(code, kCommandLimitMs);
}

}  // namespace vqr::view

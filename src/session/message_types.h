// The message types between participants and the codes of the participant commands (type 1).
#pragma once

#include <cstdint>

namespace vqr::session {

enum MessageType : int16_t {
  kReceptionTick = 0,  // made by the packet layer on every reception, never sent
  kCommandMessage = 1,
  kScreenMessage = 2,
  kRemoteInputMessage = 4,
  kFileTransferMessage = 8,
  kChatMessage = 32,
  kClipboardMessage = 64,
  kCursorShapeMessage = 128,
  kViewInformationMessage = 256,
  kRightsMessage = 512,
};

enum CommandCode : int32_t {
  kSwapDirection = 2,
  kShutDownCommand = 3,
  kViewerReadyQuery = 5,
  kDirectionChangeRequest = 6,
  kYouShow = 7,
  kYouView = 8,
  kRefreshScreenCommand = 9,
  kToggleDepthCommand = 10,
  kYouAreMaster = 11,
  kDepth4Command = 12,
  kDepth8Command = 13,
  kDepth16Command = 14,
  kLockScreenCommand = 15,
  kUnlockScreenCommand = 16,
  kYouViewPresentation = 99,
};

// The highest participant ID and the number of participant slots.
inline constexpr int kMaxParticipants = 16;

}  // namespace vqr::session

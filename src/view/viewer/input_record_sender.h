// Where the viewer's remote input records (message type 4, 28 bytes) go, and the screen-lock
// commands of the viewing side's toolbar.
#pragma once

#include <cstdint>
#include <span>

namespace vqr::view {

// Destination meaning every participant.
inline constexpr int32_t kToAllParticipants = 0;

class InputRecordSender {
 public:
  virtual ~InputRecordSender() = default;
  // Sends one type-4 record to participant `destination` (kToAllParticipants: everyone). False when
  // it could not be queued. Any thread.
  virtual bool Send(int32_t destination, std::span<const uint8_t> record) = 0;
  // Waits while the outbound queue is too full for another move: called before each move record.
  // The default does not wait.
  virtual void Throttle() {}
};

class ScreenLockCommands {
 public:
  virtual ~ScreenLockCommands() = default;
  // LockScreenCommand (lock true) or UnlockScreenCommand to all participants with a 100 ms limit.
  virtual void SendScreenLock(bool lock) = 0;
};

}  // namespace vqr::view

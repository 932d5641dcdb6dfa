// Where the viewer's remote input records (message type 4, 28 bytes) go, and the screen-lock
// commands of the viewing side's toolbar.
#pragma once

#include <cstdint>
#include <functional>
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
  // Whether every participant acknowledged: a showing side acknowledges a lock only once its
  // desktop locked.
  using Answer = std::function<void(bool acknowledged)>;

  virtual ~ScreenLockCommands() = default;
  // LockScreenCommand (lock true) or UnlockScreenCommand to all participants. Returns at once;
  // `answered` (may be empty) is called later on another thread, also when the program ends first.
  virtual void SendScreenLock(bool lock, Answer answered) = 0;
};

}  // namespace vqr::view

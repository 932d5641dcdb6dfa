// Whether the desktop is locked (screen locker or screen saver active), so that its picture is not
// the user's desktop.
#pragma once

namespace vqr::platform {

// Implementations are thread-safe. A capture asks IsLocked on every cycle of its loop: answer from
// what is already known, without a round trip to the display.
class ScreenLockState {
 public:
  virtual ~ScreenLockState() = default;
  virtual bool IsLocked() = 0;
};

}  // namespace vqr::platform

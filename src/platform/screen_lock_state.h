// Whether the desktop is locked (screen locker or screen saver active), so that its picture is not
// the user's desktop.
#pragma once

namespace vqr::platform {

// Implementations are thread-safe.
class ScreenLockState {
 public:
  virtual ~ScreenLockState() = default;
  virtual bool IsLocked() = 0;
};

}  // namespace vqr::platform

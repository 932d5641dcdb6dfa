// The state of this computer's modifier keys, as the person at the keyboard holds them.
#pragma once

namespace vqr::platform {

// Implementations are thread-safe.
class ModifierKeys {
 public:
  virtual ~ModifierKeys() = default;
  // Whether a Shift key is held down at this moment; false when that cannot be told.
  virtual bool ShiftHeld() = 0;
};

}  // namespace vqr::platform

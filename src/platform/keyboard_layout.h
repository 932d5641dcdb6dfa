// The keyboard layout this computer's desktop uses.
#pragma once

#include <string>

namespace vqr::platform {

// Implementations are thread-safe.
class KeyboardLayout {
 public:
  virtual ~KeyboardLayout() = default;

  // The active layout as a short lower-case name ("us", "de", "fr"); empty when unknown.
  virtual std::string LayoutName() = 0;
  // Whether Caps Lock is on.
  virtual bool CapsLockOn() = 0;
};

}  // namespace vqr::platform

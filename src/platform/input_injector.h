// Puts mouse and keyboard events into this computer's input queue as if a local user made them.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/screen_types.h"

namespace vqr::platform {

enum class MouseButton { kLeft, kRight, kMiddle };

// One key press or release, named by its key symbol (the X11 keysym numbering: Latin-1 characters
// are their own code, other characters 0x01000000 + code point, function and modifier keys have
// their own codes).
struct KeyStroke {
  uint32_t keysym = 0;
  bool down = true;
  // true: the key press must produce exactly `keysym` whatever modifiers are held (typed text); the
  // injector presses or lifts Shift and AltGr around it and puts them back afterwards. false: the
  // key that carries `keysym` is pressed as it is, so held modifiers apply (shortcuts, modifier
  // and function keys). A release always lifts the key its press used.
  bool exact = false;
  // The Windows scan code the sender gave or the one standing for the key; informational.
  uint16_t scan_code = 0;
  bool operator==(const KeyStroke&) const = default;
};

// Implementations are thread-safe. A false result means the system refused the event; callers do
// not retry.
class InputInjector {
 public:
  virtual ~InputInjector() = default;

  // The pointer's position in screen coordinates; nullopt when it cannot be read.
  virtual std::optional<Point> PointerPosition() = 0;
  // Moves the pointer to `p`, screen coordinates.
  virtual bool MovePointer(Point p) = 0;
  // Presses or releases a button where the pointer is.
  virtual bool InjectButton(MouseButton button, bool down) = 0;
  // Turns the wheel where the pointer is: `delta` in 1/120 of a notch, positive away from the user.
  virtual bool InjectWheel(int32_t delta) = 0;
  virtual bool InjectKey(const KeyStroke& key) = 0;
  // Presses and releases Num Lock.
  virtual bool ToggleNumLock() = 0;
};

}  // namespace vqr::platform

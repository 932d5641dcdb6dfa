// Turns a Qt key event of the viewer into the Windows virtual-key code and scan code that travel
// in remote input records. The scan code and the extended bit follow the key's position (the X
// key code, which on Linux is the evdev code + 8); the virtual key follows the position for keys
// whose code does not depend on the layout (function keys, cursor and editing keys, modifiers,
// the digit row), Qt's key for letters and the keypad (so that a German "Z" is VK_Z and the
// keypad follows Num Lock), and the layout's table for the punctuation ("OEM") keys.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vqr::ui {

enum class KeyLayout { kUs, kGerman };

struct WindowsKey {
  uint16_t virtual_key = 0;
  uint8_t scan_code = 0;
  bool extended = false;
  bool operator==(const WindowsKey&) const = default;
};

// `qt_key` is QKeyEvent::key(), `x_keycode` QKeyEvent::nativeScanCode() on X11 (0 when unknown).
// nullopt for keys without a Windows code.
std::optional<WindowsKey> MapKey(int qt_key, uint32_t x_keycode, KeyLayout layout);

struct WindowsKeyEvent {
  WindowsKey key;
  bool up = false;
  bool operator==(const WindowsKeyEvent&) const = default;
};

// The key records one Qt key event becomes: normally the mapped key alone; AltGr (Qt::Key_AltGr)
// becomes left Ctrl and right Alt, pressed in that order and released in the other, as a Windows
// keyboard with an AltGr layout reports it (the showing side reads Ctrl+Alt as AltGr). Empty for
// keys without a Windows code.
std::vector<WindowsKeyEvent> KeyEventsFor(int qt_key, uint32_t x_keycode, bool up,
                                          KeyLayout layout);

// The layout that an X keyboard layout name ("us", "de", "de(nodeadkeys)", "de,us" ...) stands for:
// German for names starting with "de" or "at" or "ch", else US.
KeyLayout LayoutFromName(std::string_view name);

}  // namespace vqr::ui

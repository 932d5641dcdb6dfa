// What the character keys of a Windows keyboard layout produce: for each virtual key its scan code
// and the characters of its four levels (plain, Shift, AltGr, Shift+AltGr), some of them dead keys.
// Used in both directions: a received virtual key becomes the character this computer's layout
// gives it, and a character to type becomes the key strokes of the supporter's layout.
//
// Tables are immutable and shared; every method is safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vqr::view {

// One character key of a layout. `levels` holds 0 where a level gives nothing.
struct LayoutKey {
  uint16_t virtual_key = 0;
  uint16_t scan_code = 0;
  char32_t levels[4] = {0, 0, 0, 0};  // plain, Shift, AltGr, Shift+AltGr
  uint8_t dead_levels = 0;            // bit n set: level n is a dead key
};

struct KeyCharacter {
  char32_t character = 0;
  bool dead = false;  // a dead key: it changes the next character instead of typing itself
  bool operator==(const KeyCharacter&) const = default;
};

// Where a character sits on a layout.
struct KeyPlace {
  uint16_t virtual_key = 0;
  uint16_t scan_code = 0;
  bool shift = false;
  bool altgr = false;
  bool dead = false;
};

class WindowsKeyLayout {
 public:
  // "us" or "de" (case-insensitive); every other name gives the US layout.
  static const WindowsKeyLayout& ForName(std::string_view name);

  std::string_view name() const { return name_; }

  // The character the key gives with these modifiers, as Windows would produce it. Caps Lock
  // swaps Shift for letters only. nullopt when the key is no character key of this layout or the
  // level is empty.
  std::optional<KeyCharacter> Character(uint16_t virtual_key, bool shift, bool altgr,
                                        bool caps_lock) const;

  // The key and modifiers that type `c` directly (not through a dead key); nullopt when none.
  std::optional<KeyPlace> Find(char32_t c) const;

  // The key's scan code on this layout; 0 when it is no character key of it.
  uint16_t ScanCode(uint16_t virtual_key) const;

  // The accented letter a dead key followed by `base` gives (dead ^ then a gives â); a space gives
  // the dead key's own character. 0 when the pair makes nothing.
  static char32_t ComposeDead(char32_t dead, char32_t base);

  WindowsKeyLayout(std::string_view name, std::span<const LayoutKey> keys)
      : name_(name), keys_(keys) {}

 private:
  const LayoutKey* KeyFor(uint16_t virtual_key) const;

  std::string_view name_;
  std::span<const LayoutKey> keys_;
};

}  // namespace vqr::view

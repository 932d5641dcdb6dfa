// Turns the Windows virtual keys of received key records into key strokes for this computer, as a
// Windows machine with this computer's keyboard layout would read them: the held modifiers (from
// earlier records) choose the level, AltGr being Ctrl+Alt; a character key pressed without Ctrl
// or Alt, or with both (AltGr), types its character exactly; with Ctrl or Alt alone it is a
// shortcut and the key of its plain character is pressed under the held modifiers.
//
// Not thread-safe: one mapper per stream of key records, used on one thread.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "platform/input_injector.h"
#include "view/input/windows_key_layout.h"

namespace vqr::view {

class RemoteKeyMapper {
 public:
  // The stroke for one received key event; nullopt when the key means nothing here. A key-up
  // repeats the symbol its key-down was given, so a key never sticks when the modifiers change in
  // between.
  std::optional<platform::KeyStroke> Map(uint16_t virtual_key, uint16_t scan_code, bool extended,
                                         bool up, const WindowsKeyLayout& layout, bool caps_lock);

  // The key-ups of every key still pressed, in the order of their virtual keys; afterwards
  // nothing counts as held (modifiers included).
  std::vector<platform::KeyStroke> ReleaseAll();

 private:
  // Shift, Ctrl and Alt as left/right virtual keys (160 ... 165).
  static int SidedModifier(uint16_t virtual_key, uint16_t scan_code, bool extended);
  bool Held(int left, int right) const { return held_[left] || held_[right]; }

  std::bitset<256> held_;
  std::map<uint16_t, platform::KeyStroke> pressed_;  // virtual key -> the stroke of its key-down
};

}  // namespace vqr::view

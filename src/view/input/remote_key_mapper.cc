#include "view/input/remote_key_mapper.h"

#include "view/input/key_symbols.h"

namespace vqr::view {
namespace {

constexpr int kLeftShift = 0xA0;
constexpr int kRightShift = 0xA1;
constexpr int kLeftControl = 0xA2;
constexpr int kRightControl = 0xA3;
constexpr int kLeftAlt = 0xA4;
constexpr int kRightAlt = 0xA5;
constexpr uint16_t kRightShiftScan = 0x36;

uint32_t SymbolFor(const KeyCharacter& c) {
  return c.dead ? DeadKeysymFor(c.character) : KeysymForCharacter(c.character);
}

}  // namespace

int RemoteKeyMapper::SidedModifier(uint16_t virtual_key, uint16_t scan_code, bool extended) {
  switch (virtual_key) {
    case 0x10:
      return scan_code == kRightShiftScan ? kRightShift : kLeftShift;
    case 0x11:
      return extended ? kRightControl : kLeftControl;
    case 0x12:
      return extended ? kRightAlt : kLeftAlt;
    case kLeftShift:
    case kRightShift:
    case kLeftControl:
    case kRightControl:
    case kLeftAlt:
    case kRightAlt:
      return virtual_key;
    default:
      return 0;
  }
}

std::optional<platform::KeyStroke> RemoteKeyMapper::Map(uint16_t virtual_key, uint16_t scan_code,
                                                        bool extended, bool up,
                                                        const WindowsKeyLayout& layout,
                                                        bool caps_lock) {
  if (const int modifier = SidedModifier(virtual_key, scan_code, extended); modifier != 0) {
    held_[modifier] = !up;
  }

  if (up) {
    const auto it = pressed_.find(virtual_key);
    if (it != pressed_.end()) {
      platform::KeyStroke stroke = it->second;
      pressed_.erase(it);
      stroke.down = false;
      stroke.scan_code = scan_code;
      return stroke;
    }
  }

  std::optional<platform::KeyStroke> stroke;
  if (const auto symbol = KeysymForFunctionKey(virtual_key, extended)) {
    stroke = platform::KeyStroke{*symbol, !up, false, scan_code};
  } else {
    const bool shift = Held(kLeftShift, kRightShift);
    const bool control = Held(kLeftControl, kRightControl);
    const bool alt = Held(kLeftAlt, kRightAlt);
    const bool altgr = control && alt;
    const auto typed = layout.Character(virtual_key, shift, altgr, caps_lock);
    if (typed && (altgr || (!control && !alt))) {
      stroke = platform::KeyStroke{SymbolFor(*typed), !up, true, scan_code};
    } else if (const auto plain = layout.Character(virtual_key, false, false, false)) {
      stroke = platform::KeyStroke{SymbolFor(*plain), !up, false, scan_code};
    }
  }
  if (stroke && !up) pressed_[virtual_key] = *stroke;
  return stroke;
}

std::vector<platform::KeyStroke> RemoteKeyMapper::ReleaseAll() {
  std::vector<platform::KeyStroke> ups;
  for (auto& [virtual_key, stroke] : pressed_) {
    platform::KeyStroke up = stroke;
    up.down = false;
    ups.push_back(up);
  }
  pressed_.clear();
  held_.reset();
  return ups;
}

}  // namespace vqr::view

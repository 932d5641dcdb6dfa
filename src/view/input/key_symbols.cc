#include "view/input/key_symbols.h"

namespace vqr::view {
namespace {

struct FunctionKey {
  uint16_t virtual_key;
  uint16_t scan_code;
  uint32_t keysym;
  uint32_t extended_keysym;  // 0: the same as `keysym`
};

constexpr FunctionKey kFunctionKeys[] = {
    {0x03, 0x46, 0xff6b, 0},       // Cancel (Ctrl+Break): Break
    {0x08, 0x0E, 0xff08, 0},       // Backspace
    {0x09, 0x0F, 0xff09, 0},       // Tab
    {0x0C, 0x4C, 0xff0b, 0},       // Clear (keypad 5 without Num Lock)
    {0x0D, 0x1C, 0xff0d, 0xff8d},  // Return; extended: keypad Enter
    {0x10, 0x2A, 0xffe1, 0},       // Shift
    {0x11, 0x1D, 0xffe3, 0xffe4},  // Ctrl; extended: right Ctrl
    {0x12, 0x38, 0xffe9, 0xffe9},  // Alt (AltGr comes as Ctrl + right Alt)
    {0x13, 0x45, 0xff13, 0},       // Pause
    {0x14, 0x3A, 0xffe5, 0},       // Caps Lock
    {0x1B, 0x01, 0xff1b, 0},       // Escape
    {0x21, 0x49, 0xff55, 0},       // Page Up
    {0x22, 0x51, 0xff56, 0},       // Page Down
    {0x23, 0x4F, 0xff57, 0},       // End
    {0x24, 0x47, 0xff50, 0},       // Home
    {0x25, 0x4B, 0xff51, 0},       // Left
    {0x26, 0x48, 0xff52, 0},       // Up
    {0x27, 0x4D, 0xff53, 0},       // Right
    {0x28, 0x50, 0xff54, 0},       // Down
    {0x2C, 0x37, 0xff61, 0},       // Print Screen
    {0x2D, 0x52, 0xff63, 0},       // Insert
    {0x2E, 0x53, 0xffff, 0},       // Delete
    {0x5B, 0x5B, 0xffeb, 0},       // left Windows key
    {0x5C, 0x5C, 0xffec, 0},       // right Windows key
    {0x5D, 0x5D, 0xff67, 0},       // application key: Menu
    {0x60, 0x52, 0xffb0, 0},       // keypad 0 ... 9
    {0x61, 0x4F, 0xffb1, 0},      {0x62, 0x50, 0xffb2, 0}, {0x63, 0x51, 0xffb3, 0},
    {0x64, 0x4B, 0xffb4, 0},      {0x65, 0x4C, 0xffb5, 0}, {0x66, 0x4D, 0xffb6, 0},
    {0x67, 0x47, 0xffb7, 0},      {0x68, 0x48, 0xffb8, 0}, {0x69, 0x49, 0xffb9, 0},
    {0x6A, 0x37, 0xffaa, 0},  // keypad *
    {0x6B, 0x4E, 0xffab, 0},  // keypad +
    {0x6C, 0x53, 0xffac, 0},  // keypad separator
    {0x6D, 0x4A, 0xffad, 0},  // keypad -
    {0x6E, 0x53, 0xffae, 0},  // keypad decimal
    {0x6F, 0x35, 0xffaf, 0},  // keypad /
    {0x70, 0x3B, 0xffbe, 0},  // F1 ... F10
    {0x71, 0x3C, 0xffbf, 0},      {0x72, 0x3D, 0xffc0, 0}, {0x73, 0x3E, 0xffc1, 0},
    {0x74, 0x3F, 0xffc2, 0},      {0x75, 0x40, 0xffc3, 0}, {0x76, 0x41, 0xffc4, 0},
    {0x77, 0x42, 0xffc5, 0},      {0x78, 0x43, 0xffc6, 0}, {0x79, 0x44, 0xffc7, 0},
    {0x7A, 0x57, 0xffc8, 0},  // F11
    {0x7B, 0x58, 0xffc9, 0},  // F12
    {0x90, 0x45, 0xff7f, 0},  // Num Lock
    {0x91, 0x46, 0xff14, 0},  // Scroll Lock
    {0xA0, 0x2A, 0xffe1, 0},  // left Shift
    {0xA1, 0x36, 0xffe2, 0},  // right Shift
    {0xA2, 0x1D, 0xffe3, 0},  // left Ctrl
    {0xA3, 0x1D, 0xffe4, 0},  // right Ctrl
    {0xA4, 0x38, 0xffe9, 0},  // left Alt
    {0xA5, 0x38, 0xffe9, 0},  // right Alt
};

const FunctionKey* FindFunctionKey(uint16_t virtual_key) {
  for (const FunctionKey& key : kFunctionKeys) {
    if (key.virtual_key == virtual_key) return &key;
  }
  return nullptr;
}

struct DeadKey {
  char32_t character;
  uint32_t keysym;
};

constexpr DeadKey kDeadKeys[] = {
    {U'`', 0xfe50}, {U'\u00b4', 0xfe51}, {U'^', 0xfe52}, {U'~', 0xfe53}, {U'\u00b0', 0xfe58},
};

constexpr uint32_t kSymEuro = 0x20ac;  // the one non-Latin-1 character with a legacy symbol

}  // namespace

uint32_t KeysymForCharacter(char32_t c) {
  if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return c;
  if (c == U'\u20ac') return kSymEuro;
  return 0x01000000u | static_cast<uint32_t>(c);
}

uint32_t DeadKeysymFor(char32_t c) {
  for (const DeadKey& d : kDeadKeys) {
    if (d.character == c) return d.keysym;
  }
  return 0;
}

char32_t CharacterForKeysym(uint32_t keysym) {
  if ((keysym >= 0x20 && keysym <= 0x7E) || (keysym >= 0xA0 && keysym <= 0xFF)) return keysym;
  if (keysym == kSymEuro) return U'\u20ac';
  if ((keysym & 0xff000000u) == 0x01000000u) return keysym & 0x00ffffffu;
  for (const DeadKey& d : kDeadKeys) {
    if (d.keysym == keysym) return d.character;
  }
  return 0;
}

std::optional<uint32_t> KeysymForFunctionKey(uint16_t virtual_key, bool extended) {
  const FunctionKey* key = FindFunctionKey(virtual_key);
  if (key == nullptr) return std::nullopt;
  if (extended && key->extended_keysym != 0) return key->extended_keysym;
  return key->keysym;
}

uint16_t FunctionKeyScanCode(uint16_t virtual_key) {
  const FunctionKey* key = FindFunctionKey(virtual_key);
  return key == nullptr ? 0 : key->scan_code;
}

}  // namespace vqr::view

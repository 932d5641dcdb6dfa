// Key symbols (the X11 keysym numbering, which is platform-neutral: Latin-1 characters are their
// own code, other characters 0x01000000 + code point) for the characters and the Windows virtual
// keys that arrive in remote input, and the Windows scan codes of the keys that type no character.
#pragma once

#include <cstdint>
#include <optional>

namespace vqr::view {

// Modifier key symbols, for whoever needs to tell them apart.
inline constexpr uint32_t kSymShiftL = 0xffe1;
inline constexpr uint32_t kSymShiftR = 0xffe2;
inline constexpr uint32_t kSymControlL = 0xffe3;
inline constexpr uint32_t kSymControlR = 0xffe4;
inline constexpr uint32_t kSymAltL = 0xffe9;
inline constexpr uint32_t kSymNumLock = 0xff7f;
inline constexpr uint32_t kSymDelete = 0xffff;

// The symbol that types `c`.
uint32_t KeysymForCharacter(char32_t c);
// The dead-key symbol for a dead key's character (^ ´ ` ~ °); 0 when there is none.
uint32_t DeadKeysymFor(char32_t c);
// The character a symbol types, 0 for none; dead-key symbols give their character.
char32_t CharacterForKeysym(uint32_t keysym);

// The symbol of a key that types no character (Return, arrows, F1, Shift, the keypad...); nullopt
// for character keys and unknown ones. `extended` is the record's extended-key flag, which tells
// the right Ctrl and Alt, the keypad's Enter and the cursor block apart.
std::optional<uint32_t> KeysymForFunctionKey(uint16_t virtual_key, bool extended);
// The scan code Windows gives such a key; 0 when unknown.
uint16_t FunctionKeyScanCode(uint16_t virtual_key);

}  // namespace vqr::view

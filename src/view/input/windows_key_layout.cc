/*
 * Holds the US and German key tables and looks them up in both directions. ForName picks a table.
 * Character goes from a virtual key and the held modifiers to a level's character, and Find goes
 * from a character back to the first key and level that give it. Levels are numbered with Shift as
 * bit 0 and AltGr as bit 1, and the same bits index dead_levels. ComposeDead does not depend on
 * any table; it combines a dead key's character with the next character through a fixed list.
 */
#include "view/input/windows_key_layout.h"

#include <algorithm>
#include <cctype>

namespace vqr::view {
namespace {

// Virtual keys of the punctuation keys; their meaning moves between layouts.
constexpr uint16_t kOem1 = 0xBA;
constexpr uint16_t kOemPlus = 0xBB;
constexpr uint16_t kOemComma = 0xBC;
constexpr uint16_t kOemMinus = 0xBD;
constexpr uint16_t kOemPeriod = 0xBE;
constexpr uint16_t kOem2 = 0xBF;
constexpr uint16_t kOem3 = 0xC0;
constexpr uint16_t kOem4 = 0xDB;
constexpr uint16_t kOem5 = 0xDC;
constexpr uint16_t kOem6 = 0xDD;
constexpr uint16_t kOem7 = 0xDE;
constexpr uint16_t kOem102 = 0xE2;

// Dead-key bits.
constexpr uint8_t kDeadPlain = 1;
// Bit n of dead_levels marks level n, so these two cover the plain and Shift levels. The German ´
// key sets both, which makes ´ and ` dead.
constexpr uint8_t kDeadShift = 2;

// US (101/102 keys). Letters are on the keys of their own virtual key everywhere.
constexpr LayoutKey kUs[] = {
    {0x20, 0x39, {U' ', U' ', 0, 0}, 0},       {'1', 0x02, {U'1', U'!', 0, 0}, 0},
    {'2', 0x03, {U'2', U'@', 0, 0}, 0},        {'3', 0x04, {U'3', U'#', 0, 0}, 0},
    {'4', 0x05, {U'4', U'$', 0, 0}, 0},        {'5', 0x06, {U'5', U'%', 0, 0}, 0},
    {'6', 0x07, {U'6', U'^', 0, 0}, 0},        {'7', 0x08, {U'7', U'&', 0, 0}, 0},
    {'8', 0x09, {U'8', U'*', 0, 0}, 0},        {'9', 0x0A, {U'9', U'(', 0, 0}, 0},
    {'0', 0x0B, {U'0', U')', 0, 0}, 0},        {kOemMinus, 0x0C, {U'-', U'_', 0, 0}, 0},
    {kOemPlus, 0x0D, {U'=', U'+', 0, 0}, 0},   {'Q', 0x10, {U'q', U'Q', 0, 0}, 0},
    {'W', 0x11, {U'w', U'W', 0, 0}, 0},        {'E', 0x12, {U'e', U'E', 0, 0}, 0},
    {'R', 0x13, {U'r', U'R', 0, 0}, 0},        {'T', 0x14, {U't', U'T', 0, 0}, 0},
    {'Y', 0x15, {U'y', U'Y', 0, 0}, 0},        {'U', 0x16, {U'u', U'U', 0, 0}, 0},
    {'I', 0x17, {U'i', U'I', 0, 0}, 0},        {'O', 0x18, {U'o', U'O', 0, 0}, 0},
    {'P', 0x19, {U'p', U'P', 0, 0}, 0},        {kOem4, 0x1A, {U'[', U'{', 0, 0}, 0},
    {kOem6, 0x1B, {U']', U'}', 0, 0}, 0},      {'A', 0x1E, {U'a', U'A', 0, 0}, 0},
    {'S', 0x1F, {U's', U'S', 0, 0}, 0},        {'D', 0x20, {U'd', U'D', 0, 0}, 0},
    {'F', 0x21, {U'f', U'F', 0, 0}, 0},        {'G', 0x22, {U'g', U'G', 0, 0}, 0},
    {'H', 0x23, {U'h', U'H', 0, 0}, 0},        {'J', 0x24, {U'j', U'J', 0, 0}, 0},
    {'K', 0x25, {U'k', U'K', 0, 0}, 0},        {'L', 0x26, {U'l', U'L', 0, 0}, 0},
    {kOem1, 0x27, {U';', U':', 0, 0}, 0},      {kOem7, 0x28, {U'\'', U'"', 0, 0}, 0},
    {kOem3, 0x29, {U'`', U'~', 0, 0}, 0},      {kOem5, 0x2B, {U'\\', U'|', 0, 0}, 0},
    {'Z', 0x2C, {U'z', U'Z', 0, 0}, 0},        {'X', 0x2D, {U'x', U'X', 0, 0}, 0},
    {'C', 0x2E, {U'c', U'C', 0, 0}, 0},        {'V', 0x2F, {U'v', U'V', 0, 0}, 0},
    {'B', 0x30, {U'b', U'B', 0, 0}, 0},        {'N', 0x31, {U'n', U'N', 0, 0}, 0},
    {'M', 0x32, {U'm', U'M', 0, 0}, 0},        {kOemComma, 0x33, {U',', U'<', 0, 0}, 0},
    {kOemPeriod, 0x34, {U'.', U'>', 0, 0}, 0}, {kOem2, 0x35, {U'/', U'?', 0, 0}, 0},
    {kOem102, 0x56, {U'\\', U'|', 0, 0}, 0},
};

// German (QWERTZ): Y and Z change places, the umlauts take the punctuation keys, ^ ´ ` are dead.
constexpr LayoutKey kDe[] = {
    {0x20, 0x39, {U' ', U' ', 0, 0}, 0},
    {kOem5, 0x29, {U'^', U'\u00b0', 0, 0}, kDeadPlain},
    {'1', 0x02, {U'1', U'!', 0, 0}, 0},
    {'2', 0x03, {U'2', U'"', U'\u00b2', 0}, 0},
    {'3', 0x04, {U'3', U'\u00a7', U'\u00b3', 0}, 0},
    {'4', 0x05, {U'4', U'$', 0, 0}, 0},
    {'5', 0x06, {U'5', U'%', 0, 0}, 0},
    {'6', 0x07, {U'6', U'&', 0, 0}, 0},
    {'7', 0x08, {U'7', U'/', U'{', 0}, 0},
    {'8', 0x09, {U'8', U'(', U'[', 0}, 0},
    {'9', 0x0A, {U'9', U')', U']', 0}, 0},
    {'0', 0x0B, {U'0', U'=', U'}', 0}, 0},
    {kOem4, 0x0C, {U'\u00df', U'?', U'\\', 0}, 0},
    {kOem6, 0x0D, {U'\u00b4', U'`', 0, 0}, kDeadPlain | kDeadShift},
    {'Q', 0x10, {U'q', U'Q', U'@', 0}, 0},
    {'W', 0x11, {U'w', U'W', 0, 0}, 0},
    {'E', 0x12, {U'e', U'E', U'\u20ac', 0}, 0},
    {'R', 0x13, {U'r', U'R', 0, 0}, 0},
    {'T', 0x14, {U't', U'T', 0, 0}, 0},
    {'Z', 0x15, {U'z', U'Z', 0, 0}, 0},
    {'U', 0x16, {U'u', U'U', 0, 0}, 0},
    {'I', 0x17, {U'i', U'I', 0, 0}, 0},
    {'O', 0x18, {U'o', U'O', 0, 0}, 0},
    {'P', 0x19, {U'p', U'P', 0, 0}, 0},
    {kOem1, 0x1A, {U'\u00fc', U'\u00dc', 0, 0}, 0},
    {kOemPlus, 0x1B, {U'+', U'*', U'~', 0}, 0},
    {'A', 0x1E, {U'a', U'A', 0, 0}, 0},
    {'S', 0x1F, {U's', U'S', 0, 0}, 0},
    {'D', 0x20, {U'd', U'D', 0, 0}, 0},
    {'F', 0x21, {U'f', U'F', 0, 0}, 0},
    {'G', 0x22, {U'g', U'G', 0, 0}, 0},
    {'H', 0x23, {U'h', U'H', 0, 0}, 0},
    {'J', 0x24, {U'j', U'J', 0, 0}, 0},
    {'K', 0x25, {U'k', U'K', 0, 0}, 0},
    {'L', 0x26, {U'l', U'L', 0, 0}, 0},
    {kOem3, 0x27, {U'\u00f6', U'\u00d6', 0, 0}, 0},
    {kOem7, 0x28, {U'\u00e4', U'\u00c4', 0, 0}, 0},
    {kOem2, 0x2B, {U'#', U'\'', 0, 0}, 0},
    {kOem102, 0x56, {U'<', U'>', U'|', 0}, 0},
    {'Y', 0x2C, {U'y', U'Y', 0, 0}, 0},
    {'X', 0x2D, {U'x', U'X', 0, 0}, 0},
    {'C', 0x2E, {U'c', U'C', 0, 0}, 0},
    {'V', 0x2F, {U'v', U'V', 0, 0}, 0},
    {'B', 0x30, {U'b', U'B', 0, 0}, 0},
    {'N', 0x31, {U'n', U'N', 0, 0}, 0},
    {'M', 0x32, {U'm', U'M', U'\u00b5', 0}, 0},
    {kOemComma, 0x33, {U',', U';', 0, 0}, 0},
    {kOemPeriod, 0x34, {U'.', U':', 0, 0}, 0},
    {kOemMinus, 0x35, {U'-', U'_', 0, 0}, 0},
};

// Namespace-scope layouts viewing the static arrays; ForName returns references to them, so they
// live for the whole program.
const WindowsKeyLayout kUsLayout("us", kUs);
const WindowsKeyLayout kDeLayout("de", kDe);

// Letters whose Shift level is their capital: those are the keys Caps Lock affects.
bool CapsLockApplies(const LayoutKey& key) {
  // Example: 'a' over 'A' is a lowercase ASCII letter whose capital is 0x20 lower, so it applies.
  // '1' over '!' does not. ä (0xE4) over Ä (0xC4) applies. ß (0xDF) lies below 0xE0 and does not.
  const char32_t lower = key.levels[0];
  const char32_t upper = key.levels[1];
  if (lower < 0x80) return std::islower(static_cast<int>(lower)) && upper == lower - 0x20;
  // Latin-1 letters: the capital lies 0x20 below (ä/Ä, ö/Ö, ü/Ü).
  return lower >= 0xE0 && lower <= 0xFE && lower != 0xF7 && upper == lower - 0x20;
}

// One dead-key combination: dead character, following base character, composed result.
struct Composition {
  char32_t dead;
  char32_t base;
  char32_t result;
};

// Covers ^, ´ and ` with the vowels, plus y for ´, in both cases; any other pair composes to 0.
constexpr Composition kCompositions[] = {
    {U'^', U'a', U'\u00e2'},      {U'^', U'e', U'\u00ea'},      {U'^', U'i', U'\u00ee'},
    {U'^', U'o', U'\u00f4'},      {U'^', U'u', U'\u00fb'},      {U'^', U'A', U'\u00c2'},
    {U'^', U'E', U'\u00ca'},      {U'^', U'I', U'\u00ce'},      {U'^', U'O', U'\u00d4'},
    {U'^', U'U', U'\u00db'},      {U'\u00b4', U'a', U'\u00e1'}, {U'\u00b4', U'e', U'\u00e9'},
    {U'\u00b4', U'i', U'\u00ed'}, {U'\u00b4', U'o', U'\u00f3'}, {U'\u00b4', U'u', U'\u00fa'},
    {U'\u00b4', U'y', U'\u00fd'}, {U'\u00b4', U'A', U'\u00c1'}, {U'\u00b4', U'E', U'\u00c9'},
    {U'\u00b4', U'I', U'\u00cd'}, {U'\u00b4', U'O', U'\u00d3'}, {U'\u00b4', U'U', U'\u00da'},
    {U'\u00b4', U'Y', U'\u00dd'}, {U'`', U'a', U'\u00e0'},      {U'`', U'e', U'\u00e8'},
    {U'`', U'i', U'\u00ec'},      {U'`', U'o', U'\u00f2'},      {U'`', U'u', U'\u00f9'},
    {U'`', U'A', U'\u00c0'},      {U'`', U'E', U'\u00c8'},      {U'`', U'I', U'\u00cc'},
    {U'`', U'O', U'\u00d2'},      {U'`', U'U', U'\u00d9'},
};

}  // namespace

// Compares case by case over both full ranges, so names of different length never match: "DE"
// gives German, "de-CH" gives US.
const WindowsKeyLayout& WindowsKeyLayout::ForName(std::string_view name) {
  const auto equals = [name](std::string_view other) {
    return std::equal(name.begin(), name.end(), other.begin(), other.end(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  };
  if (equals("de")) return kDeLayout;
  return kUsLayout;
}

// Linear search; returns the first entry with this virtual key, or null.
const LayoutKey* WindowsKeyLayout::KeyFor(uint16_t virtual_key) const {
  for (const LayoutKey& key : keys_) {
    if (key.virtual_key == virtual_key) return &key;
  }
  return nullptr;
}

std::optional<KeyCharacter> WindowsKeyLayout::Character(uint16_t virtual_key, bool shift,
                                                        bool altgr, bool caps_lock) const {
  const LayoutKey* key = KeyFor(virtual_key);
  if (key == nullptr) return std::nullopt;
  // Caps Lock flips Shift only on letter keys and only without AltGr. With Caps Lock on, German A
  // plus Shift gives level 0 'a'. Q with Caps Lock and AltGr still gives level 2 '@'.
  if (caps_lock && !altgr && CapsLockApplies(*key)) shift = !shift;
  // Shift adds 1 and AltGr adds 2: Shift+AltGr is level 3, which no entry in either table fills,
  // so that case returns nullopt.
  const int level = (shift ? 1 : 0) + (altgr ? 2 : 0);
  // An empty level gives nothing; the US table has no AltGr characters at all.
  if (key->levels[level] == 0) return std::nullopt;
  // Example: German OEM6 at level 1 is '`' with kDeadShift set, so it comes back with dead true.
  return KeyCharacter{key->levels[level], (key->dead_levels & (1u << level)) != 0};
}

std::optional<KeyPlace> WindowsKeyLayout::Find(char32_t c) const {
  // 0 marks empty levels, so searching for it would wrongly match them.
  if (c == 0) return std::nullopt;
  // Table order first, then levels 0 to 3: the first match wins. The US '\\' sits on both OEM5 and
  // OEM102, and OEM5 comes first, so OEM5 is the key returned.
  for (const LayoutKey& key : keys_) {
    for (int level = 0; level < 4; ++level) {
      if (key.levels[level] != c) continue;
      // The level's bits become the modifiers: German '\\' at level 2 gives altgr true and shift
      // false.
      return KeyPlace{key.virtual_key, key.scan_code, (level & 1) != 0, (level & 2) != 0,
                      (key.dead_levels & (1u << level)) != 0};
    }
  }
  return std::nullopt;
}

uint16_t WindowsKeyLayout::ScanCode(uint16_t virtual_key) const {
  const LayoutKey* key = KeyFor(virtual_key);
  // 0 when the layout has no such key, for example a function key.
  return key == nullptr ? 0 : key->scan_code;
}

char32_t WindowsKeyLayout::ComposeDead(char32_t dead, char32_t base) {
  // A space makes any dead character type itself: ('^', ' ') gives '^'.
  if (base == U' ') return dead;
  // Linear search of the fixed list: ('´', 'e') gives é, while ('^', 'y') finds nothing and gives
  // 0.
  for (const Composition& c : kCompositions) {
    if (c.dead == dead && c.base == base) return c.result;
  }
  return 0;
}

}  // namespace vqr::view

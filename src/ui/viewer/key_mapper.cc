/*
 * Maps a Qt key and an X key code to Windows codes through three tables, consulted in order. A
 * compile-time position table, indexed by evdev code, gives the scan code, the extended bit and,
 * for keys that do not depend on the layout, the virtual key. KeypadKey chooses by Qt's key for
 * the keypad block, so the Num Lock state shows. LayoutKey gives letters and OEM punctuation by
 * position for the US or German layout. MapKey runs these tables; KeyEventsFor expands AltGr into
 * two records, and LayoutFromName picks the layout.
 */
#include "ui/viewer/key_mapper.h"

#include <Qt>
#include <array>
#include <string_view>

namespace vqr::ui {
namespace {

// Windows virtual keys used below.
constexpr uint16_t kVkBack = 0x08, kVkTab = 0x09, kVkReturn = 0x0D, kVkPause = 0x13,
                   kVkCapital = 0x14, kVkEscape = 0x1B, kVkSpace = 0x20, kVkPrior = 0x21,
                   kVkNext = 0x22, kVkEnd = 0x23, kVkHome = 0x24, kVkLeft = 0x25, kVkUp = 0x26,
                   kVkRight = 0x27, kVkDown = 0x28, kVkSnapshot = 0x2C, kVkInsert = 0x2D,
                   kVkDelete = 0x2E, kVkLWin = 0x5B, kVkRWin = 0x5C, kVkApps = 0x5D,
                   kVkNumpad0 = 0x60, kVkMultiply = 0x6A, kVkAdd = 0x6B, kVkSubtract = 0x6D,
                   kVkDecimal = 0x6E, kVkDivide = 0x6F, kVkF1 = 0x70, kVkNumLock = 0x90,
                   kVkScroll = 0x91, kVkLShift = 0xA0, kVkRShift = 0xA1, kVkLControl = 0xA2,
                   kVkRControl = 0xA3, kVkLMenu = 0xA4, kVkRMenu = 0xA5, kVkOem1 = 0xBA,
                   kVkOemPlus = 0xBB, kVkOemComma = 0xBC, kVkOemMinus = 0xBD, kVkOemPeriod = 0xBE,
                   kVkOem2 = 0xBF, kVkOem3 = 0xC0, kVkOem4 = 0xDB, kVkOem5 = 0xDC, kVkOem6 = 0xDD,
                   kVkOem7 = 0xDE, kVkOem102 = 0xE2;

// Key codes below 8 have no evdev code; MapKey turns them into 0 and rejects them.
constexpr uint32_t kEvdevOffset = 8;  // X key code = evdev code + 8

// A scan of 0 marks an evdev code with no key, and MapKey rejects it.
struct Position {
  uint8_t scan = 0;
  bool extended = false;
  uint16_t vk = 0;  // 0: taken from Qt's key or the layout table
};

// By evdev code. Codes 1 ... 83 carry their own set-1 scan code.
constexpr std::array<Position, 128> MakePositions() {
  // Value-initialised, so every code not set below keeps scan 0 and is unmapped.
  std::array<Position, 128> p{};
  // Example: evdev 30 gets scan 0x1E and virtual key 0, which leaves the choice to Qt's key or the
  // layout table.
  for (uint8_t code = 1; code <= 83; ++code) p[code] = {code, false, 0};
  p[1].vk = kVkEscape;
  // Code 2 gives '1' and code 10 gives '9'; code 11 is set apart because '0' does not follow '9'.
  for (uint8_t code = 2; code <= 10; ++code) p[code].vk = static_cast<uint16_t>('1' + code - 2);
  p[11].vk = '0';
  p[14].vk = kVkBack;
  p[15].vk = kVkTab;
  p[28].vk = kVkReturn;
  p[29].vk = kVkLControl;
  p[42].vk = kVkLShift;
  p[54].vk = kVkRShift;
  p[56].vk = kVkLMenu;
  p[57].vk = kVkSpace;
  p[58].vk = kVkCapital;
  // Code 59 gives F1 and code 68 gives F1 + 9 (F10); F11 and F12 sit apart, at 87 and 88.
  for (uint8_t code = 59; code <= 68; ++code) p[code].vk = static_cast<uint16_t>(kVkF1 + code - 59);
  p[69].vk = kVkNumLock;
  p[70].vk = kVkScroll;
  // A virtual key of 0 lets LayoutKey's entry for code 86 decide.
  p[86] = {0x56, false, 0};  // the 102nd key
  p[87] = {0x57, false, kVkF1 + 10};
  p[88] = {0x58, false, kVkF1 + 11};
  // The extended bit is all that tells this key from Return at code 28, which has the same scan
  // 0x1C.
  p[96] = {0x1C, true, kVkReturn};  // keypad Enter
  p[97] = {0x1D, true, kVkRControl};
  p[98] = {0x35, true, kVkDivide};
  p[99] = {0x37, true, kVkSnapshot};
  p[100] = {0x38, true, kVkRMenu};  // right Alt, AltGr
  p[102] = {0x47, true, kVkHome};
  p[103] = {0x48, true, kVkUp};
  p[104] = {0x49, true, kVkPrior};
  p[105] = {0x4B, true, kVkLeft};
  p[106] = {0x4D, true, kVkRight};
  p[107] = {0x4F, true, kVkEnd};
  p[108] = {0x50, true, kVkDown};
  p[109] = {0x51, true, kVkNext};
  p[110] = {0x52, true, kVkInsert};
  p[111] = {0x53, true, kVkDelete};
  p[119] = {0x45, false, kVkPause};
  p[125] = {0x5B, true, kVkLWin};
  p[126] = {0x5C, true, kVkRWin};
  p[127] = {0x5D, true, kVkApps};
  return p;
}
constexpr std::array<Position, 128> kPositions = MakePositions();

// The keypad keys (evdev 71 ... 83): Qt reports digits with Num Lock on and the editing keys
// with it off; both keep the keypad's scan code, without the extended bit.
std::optional<uint16_t> KeypadKey(int qt_key) {
  // Example: Qt::Key_7 gives kVkNumpad0 + 7.
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) {
    return static_cast<uint16_t>(kVkNumpad0 + qt_key - Qt::Key_0);
  }
  switch (qt_key) {
    case Qt::Key_Asterisk:
      return kVkMultiply;
    case Qt::Key_Plus:
      return kVkAdd;
    case Qt::Key_Minus:
      return kVkSubtract;
    case Qt::Key_Period:
    // Both separators give the decimal key, so it maps the same whichever character the layout
    // assigns it.
    case Qt::Key_Comma:
      return kVkDecimal;
    case Qt::Key_Slash:
      return kVkDivide;
    case Qt::Key_Home:
      return kVkHome;
    case Qt::Key_End:
      return kVkEnd;
    case Qt::Key_Up:
      return kVkUp;
    case Qt::Key_Down:
      return kVkDown;
    case Qt::Key_Left:
      return kVkLeft;
    case Qt::Key_Right:
      return kVkRight;
    case Qt::Key_PageUp:
      return kVkPrior;
    case Qt::Key_PageDown:
      return kVkNext;
    case Qt::Key_Insert:
      return kVkInsert;
    case Qt::Key_Delete:
      return kVkDelete;
    case Qt::Key_Clear:
      return 0x0C;  // keypad 5 without Num Lock
    // Any other Qt key, Qt::Key_unknown included, leaves a keypad key unmapped.
    default:
      return std::nullopt;
  }
}

// The punctuation keys and the letters by position, per layout (evdev code -> virtual key).
uint16_t LayoutKey(uint32_t code, KeyLayout layout) {
  static constexpr std::string_view kUsLetters[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
  // Row 0 covers evdev 16 to 25, row 1 covers 30 to 38 and row 2 covers 44 to 50; codes 26 and 27
  // fall through to kOem.
  static constexpr uint32_t kRowStarts[] = {16, 30, 44};
  for (int row = 0; row < 3; ++row) {
    if (code >= kRowStarts[row] && code < kRowStarts[row] + kUsLetters[row].size()) {
      const char letter = kUsLetters[row][code - kRowStarts[row]];
      // The German layout swaps Y and Z by position: evdev 21 gives 'Z' and evdev 44 gives 'Y'.
      if (layout == KeyLayout::kGerman && letter == 'Y') return 'Z';
      if (layout == KeyLayout::kGerman && letter == 'Z') return 'Y';
      return static_cast<uint16_t>(letter);
    }
  }
  struct Oem {
    uint8_t code;
    uint16_t us;
    uint16_t german;
  };
  static constexpr Oem kOem[] = {
      {12, kVkOemMinus, kVkOem4},  // - _      | ß ?
      {13, kVkOemPlus, kVkOem6},   // = +      | ´ `
      {26, kVkOem4, kVkOem1},      // [ {      | ü
      {27, kVkOem6, kVkOemPlus},   // ] }      | + * ~
      {39, kVkOem1, kVkOem3},      // ; :      | ö
      {40, kVkOem7, kVkOem7},      // ' "      | ä
      {41, kVkOem3, kVkOem5},      // ` ~      | ^ °
      {43, kVkOem5, kVkOem2},      // \ |      | # '
      {51, kVkOemComma, kVkOemComma}, {52, kVkOemPeriod, kVkOemPeriod},
      {53, kVkOem2, kVkOemMinus},  // / ?      | - _
      {86, kVkOem102, kVkOem102},  // < > (102nd key)
  };
  for (const Oem& o : kOem) {
    if (o.code == code) return layout == KeyLayout::kGerman ? o.german : o.us;
  }
  // 0 means no virtual key, which MapKey turns into nullopt.
  return 0;
}

}  // namespace

std::optional<WindowsKey> MapKey(int qt_key, uint32_t x_keycode, KeyLayout layout) {
  // The check keeps the unsigned subtraction from wrapping.
  const uint32_t code = x_keycode >= kEvdevOffset ? x_keycode - kEvdevOffset : 0;
  // Codes of 128 and above, such as 100000 - 8, are rejected before the table is indexed.
  if (code == 0 || code >= kPositions.size() || kPositions[code].scan == 0) return std::nullopt;
  const Position& p = kPositions[code];
  WindowsKey key{p.vk, p.scan, p.extended};
  // Code 55 is the keypad '*'. Keypad '/' and Enter (98 and 96) lie outside the block and keep
  // their fixed virtual keys.
  const bool keypad_block = (code >= 71 && code <= 83) || code == 55;
  if (keypad_block) {
    const auto vk = KeypadKey(qt_key);
    // A keypad key whose Qt key KeypadKey does not know is dropped rather than guessed.
    if (!vk) return std::nullopt;
    key.virtual_key = *vk;
    return key;
  }
  // A fixed virtual key from the position wins over Qt's key: shift+1 (Qt::Key_Exclam) at evdev 2
  // still sends '1', and the two Ctrl keys stay apart.
  if (key.virtual_key != 0) return key;
  // Letters follow Qt's key: a German Z at evdev 21 sends 'Z' with scan 0x15.
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) {
    key.virtual_key = static_cast<uint16_t>('A' + qt_key - Qt::Key_A);
    return key;
  }
  // Otherwise the position decides, whatever the modifiers: '/' and '?' at US evdev 53 both give
  // OEM 2, and AltGr+Q (Qt::Key_At) at evdev 16 gives 'Q'.
  key.virtual_key = LayoutKey(code, layout);
  if (key.virtual_key == 0) return std::nullopt;
  return key;
}

std::vector<WindowsKeyEvent> KeyEventsFor(int qt_key, uint32_t x_keycode, bool up,
                                          KeyLayout layout) {
  const auto key = MapKey(qt_key, x_keycode, layout);
  if (!key) return {};
  // Every key other than AltGr becomes a single record carrying the up flag.
  if (qt_key != Qt::Key_AltGr) return {{*key, up}};
  // The scan 0x1D, not extended, is the one the position table gives left Ctrl at code 29.
  const WindowsKey left_control{kVkLControl, 0x1D, false};
  if (up) return {{*key, true}, {left_control, true}};
  return {{left_control, false}, {*key, false}};
}

KeyLayout LayoutFromName(std::string_view name) {
  // Only the first two characters are compared, so "de,us" counts as German. substr on a shorter
  // name yields the whole name, so "" and "d" give US.
  for (std::string_view german : {"de", "at", "ch"}) {
    if (name.substr(0, 2) == german) return KeyLayout::kGerman;
  }
  return KeyLayout::kUs;
}

}  // namespace vqr::ui

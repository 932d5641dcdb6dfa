/*
 * Table-driven checks of MapKey for both layouts and for unmapped codes, plus LayoutFromName. Two
 * further tests feed the mapper's output to view::WindowsKeyLayout and view::RemoteKeyMapper, the
 * showing side's tables. They check that scan codes, plain characters and typed keysyms agree,
 * modifiers and AltGr included.
 */
#include "ui/viewer/key_mapper.h"

#include <gtest/gtest.h>

#include <Qt>

#include "view/input/remote_key_mapper.h"
#include "view/input/windows_key_layout.h"

namespace vqr::ui {
namespace {

// One expectation: what names the case in failure messages, and expected holds all three fields of
// the Windows key.
struct Case {
  const char* what;
  int qt_key;
  uint32_t x_keycode;  // evdev code + 8
  WindowsKey expected;
};

// An unmapped case ends this Check call through ASSERT, skipping the rest of its list, while the
// test goes on.
void Check(KeyLayout layout, std::initializer_list<Case> cases) {
  for (const Case& c : cases) {
    const auto key = MapKey(c.qt_key, c.x_keycode, layout);
    ASSERT_TRUE(key.has_value()) << c.what;
    EXPECT_EQ(key->virtual_key, c.expected.virtual_key) << c.what;
    EXPECT_EQ(key->scan_code, c.expected.scan_code) << c.what;
    EXPECT_EQ(key->extended, c.expected.extended) << c.what;
  }
}

// Keys whose codes do not depend on the layout, checked with both.
const std::initializer_list<Case> kCommon = {
    {"1", Qt::Key_1, 10, {0x31, 0x02, false}},
    {"shift+1 (!)", Qt::Key_Exclam, 10, {0x31, 0x02, false}},
    {"0", Qt::Key_0, 19, {0x30, 0x0B, false}},
    {"Escape", Qt::Key_Escape, 9, {0x1B, 0x01, false}},
    {"Backspace", Qt::Key_Backspace, 22, {0x08, 0x0E, false}},
    {"Tab", Qt::Key_Tab, 23, {0x09, 0x0F, false}},
    {"Return", Qt::Key_Return, 36, {0x0D, 0x1C, false}},
    {"Space", Qt::Key_Space, 65, {0x20, 0x39, false}},
    {"F1", Qt::Key_F1, 67, {0x70, 0x3B, false}},
    {"F10", Qt::Key_F10, 76, {0x79, 0x44, false}},
    {"F11", Qt::Key_F11, 95, {0x7A, 0x57, false}},
    {"F12", Qt::Key_F12, 96, {0x7B, 0x58, false}},
    {"Left", Qt::Key_Left, 113, {0x25, 0x4B, true}},
    {"Up", Qt::Key_Up, 111, {0x26, 0x48, true}},
    {"Right", Qt::Key_Right, 114, {0x27, 0x4D, true}},
    {"Down", Qt::Key_Down, 116, {0x28, 0x50, true}},
    {"Home", Qt::Key_Home, 110, {0x24, 0x47, true}},
    {"Delete", Qt::Key_Delete, 119, {0x2E, 0x53, true}},
    {"Page Down", Qt::Key_PageDown, 117, {0x22, 0x51, true}},
    {"keypad 7 (Num Lock on)", Qt::Key_7, 79, {0x67, 0x47, false}},
    {"keypad 7 (Num Lock off)", Qt::Key_Home, 79, {0x24, 0x47, false}},
    {"keypad 0", Qt::Key_0, 90, {0x60, 0x52, false}},
    {"keypad *", Qt::Key_Asterisk, 63, {0x6A, 0x37, false}},
    {"keypad -", Qt::Key_Minus, 82, {0x6D, 0x4A, false}},
    {"keypad +", Qt::Key_Plus, 86, {0x6B, 0x4E, false}},
    {"keypad , (German decimal)", Qt::Key_Comma, 91, {0x6E, 0x53, false}},
    {"keypad /", Qt::Key_Slash, 106, {0x6F, 0x35, true}},
    {"keypad Enter", Qt::Key_Enter, 104, {0x0D, 0x1C, true}},
    {"Num Lock", Qt::Key_NumLock, 77, {0x90, 0x45, false}},
    {"left Shift", Qt::Key_Shift, 50, {0xA0, 0x2A, false}},
    {"right Shift", Qt::Key_Shift, 62, {0xA1, 0x36, false}},
    {"left Ctrl", Qt::Key_Control, 37, {0xA2, 0x1D, false}},
    {"right Ctrl", Qt::Key_Control, 105, {0xA3, 0x1D, true}},
    {"left Alt", Qt::Key_Alt, 64, {0xA4, 0x38, false}},
    {"right Alt / AltGr", Qt::Key_AltGr, 108, {0xA5, 0x38, true}},
    {"left Windows", Qt::Key_Meta, 133, {0x5B, 0x5B, true}},
    {"Menu", Qt::Key_Menu, 135, {0x5D, 0x5D, true}},
    {"Caps Lock", Qt::Key_CapsLock, 66, {0x14, 0x3A, false}},
};

TEST(KeyMapperTest, UsLayout) {
  Check(KeyLayout::kUs, kCommon);
  // Example: "-" at key code 20 is evdev 12, whose kOem US entry gives 0xBD, and its scan is 12
  // (0x0C). "shift+/" at 61 gives the same key as "/", because punctuation follows the position
  // rather than Qt's key.
  Check(KeyLayout::kUs, {
                            {"a", Qt::Key_A, 38, {'A', 0x1E, false}},
                            {"y", Qt::Key_Y, 29, {'Y', 0x15, false}},
                            {"z", Qt::Key_Z, 52, {'Z', 0x2C, false}},
                            {"-", Qt::Key_Minus, 20, {0xBD, 0x0C, false}},
                            {"=", Qt::Key_Equal, 21, {0xBB, 0x0D, false}},
                            {"[", Qt::Key_BracketLeft, 34, {0xDB, 0x1A, false}},
                            {"]", Qt::Key_BracketRight, 35, {0xDD, 0x1B, false}},
                            {";", Qt::Key_Semicolon, 47, {0xBA, 0x27, false}},
                            {"'", Qt::Key_Apostrophe, 48, {0xDE, 0x28, false}},
                            {"`", Qt::Key_QuoteLeft, 49, {0xC0, 0x29, false}},
                            {"\\", Qt::Key_Backslash, 51, {0xDC, 0x2B, false}},
                            {",", Qt::Key_Comma, 59, {0xBC, 0x33, false}},
                            {".", Qt::Key_Period, 60, {0xBE, 0x34, false}},
                            {"/", Qt::Key_Slash, 61, {0xBF, 0x35, false}},
                            {"shift+/ (?)", Qt::Key_Question, 61, {0xBF, 0x35, false}},
                        });
}

TEST(KeyMapperTest, GermanLayout) {
  Check(KeyLayout::kGerman, kCommon);
  // For "ß", key code 20 is evdev 12, whose German entry gives 0xDB. For "altgr+q", Qt::Key_At is
  // not a letter, so LayoutKey's row 0 gives 'Q' for evdev 16.
  Check(KeyLayout::kGerman, {
                                {"a", Qt::Key_A, 38, {'A', 0x1E, false}},
                                // Y and Z trade places; the virtual key follows the letter.
                                {"z (US y place)", Qt::Key_Z, 29, {'Z', 0x15, false}},
                                {"y (US z place)", Qt::Key_Y, 52, {'Y', 0x2C, false}},
                                {"ß", Qt::Key_ssharp, 20, {0xDB, 0x0C, false}},
                                {"shift+ß (?)", Qt::Key_Question, 20, {0xDB, 0x0C, false}},
                                {"´ (dead)", Qt::Key_Dead_Acute, 21, {0xDD, 0x0D, false}},
                                {"ü", Qt::Key_Udiaeresis, 34, {0xBA, 0x1A, false}},
                                {"+", Qt::Key_Plus, 35, {0xBB, 0x1B, false}},
                                {"altgr++ (~)", Qt::Key_AsciiTilde, 35, {0xBB, 0x1B, false}},
                                {"ö", Qt::Key_Odiaeresis, 47, {0xC0, 0x27, false}},
                                {"ä", Qt::Key_Adiaeresis, 48, {0xDE, 0x28, false}},
                                {"^ (dead)", Qt::Key_Dead_Circumflex, 49, {0xDC, 0x29, false}},
                                {"#", Qt::Key_NumberSign, 51, {0xBF, 0x2B, false}},
                                {",", Qt::Key_Comma, 59, {0xBC, 0x33, false}},
                                {"-", Qt::Key_Minus, 61, {0xBD, 0x35, false}},
                                {"<", Qt::Key_Less, 94, {0xE2, 0x56, false}},
                                {"altgr+q (@)", Qt::Key_At, 24, {'Q', 0x10, false}},
                            });
}

TEST(KeyMapperTest, UnknownKeysAndLayoutNames) {
  // Key code 0 gives evdev 0, which is rejected.
  EXPECT_FALSE(MapKey(Qt::Key_A, 0, KeyLayout::kUs)) << "no key code";
  // Key code 123 is evdev 115, a code with no scan in the position table.
  EXPECT_FALSE(MapKey(Qt::Key_VolumeUp, 123, KeyLayout::kUs));
  // The code falls outside the 128-entry table.
  EXPECT_FALSE(MapKey(Qt::Key_A, 100000, KeyLayout::kUs));
  EXPECT_EQ(LayoutFromName("de"), KeyLayout::kGerman);
  EXPECT_EQ(LayoutFromName("de(nodeadkeys)"), KeyLayout::kGerman);
  EXPECT_EQ(LayoutFromName("us"), KeyLayout::kUs);
  // An empty name matches no prefix and gives US.
  EXPECT_EQ(LayoutFromName(""), KeyLayout::kUs);
}

// What the viewer sends must be what the showing side reads for the same layout: every character
// key of the US and German layouts arrives with the virtual key whose scan code and plain character
// the showing side's table gives that place.
TEST(KeyMapperTest, AgreesWithTheShowingSidesLayoutTables) {
  // An evdev code with the unshifted character each layout's table must give there.
  struct Place {
    uint32_t evdev;
    char32_t us;
    char32_t german;
  };
  const Place places[] = {
      {2, U'1', U'1'},   {11, U'0', U'0'}, {12, U'-', U'ß'}, {16, U'q', U'q'}, {21, U'y', U'z'},
      {26, U'[', U'ü'},  {27, U']', U'+'}, {30, U'a', U'a'}, {39, U';', U'ö'}, {40, U'\'', U'ä'},
      {43, U'\\', U'#'}, {44, U'z', U'y'}, {50, U'm', U'm'}, {51, U',', U','}, {53, U'/', U'-'},
  };
  // Each layout is paired with the name view::WindowsKeyLayout::ForName takes for it.
  for (const auto& [layout, name] :
       {std::pair{KeyLayout::kUs, "us"}, std::pair{KeyLayout::kGerman, "de"}}) {
    const view::WindowsKeyLayout& table = view::WindowsKeyLayout::ForName(name);
    for (const Place& p : places) {
      // Qt's key unknown: the place alone decides.
      const auto key = MapKey(Qt::Key_unknown, p.evdev + 8, layout);
      ASSERT_TRUE(key) << name << " " << p.evdev;
      // The viewer's scan code must be the one the showing side's table gives for the same virtual
      // key, so both sides agree on the key's place.
      EXPECT_EQ(table.ScanCode(key->virtual_key), key->scan_code) << name << " " << p.evdev;
      // The three false flags ask for the plain character, which the test compares with the
      // place's character for this layout.
      const auto c = table.Character(key->virtual_key, false, false, false);
      ASSERT_TRUE(c) << name << " " << p.evdev;
      EXPECT_EQ(c->character, layout == KeyLayout::kUs ? p.us : p.german) << name << " " << p.evdev;
    }
  }
}

// Typed characters survive the trip: the viewer's key events read by the showing side's mapper with
// the same layout give the characters typed, AltGr ones included.
TEST(KeyMapperTest, TypedCharactersRoundTripThroughTheShowingSide) {
  // One physical press: Qt's key and the X key code.
  struct Press {
    int qt_key;
    uint32_t x_keycode;
  };
  struct Case {
    KeyLayout layout;
    const char* name;
    std::vector<Press> held;  // pressed in order, released in reverse
    uint32_t keysym;          // what the last press must type
  };
  // Key code 50 is evdev 42, left Shift. Key code 108 is evdev 100, which KeyEventsFor turns into
  // left Ctrl followed by right Alt.
  const Press shift{Qt::Key_Shift, 50};
  const Press altgr{Qt::Key_AltGr, 108};
  // The US '@' is Shift with the '2' key (key code 11, evdev 3). The German '@' and '{' come
  // through AltGr, and a German Z at evdev 21 must type 'z'.
  const Case cases[] = {
      {KeyLayout::kUs, "us", {shift, {Qt::Key_At, 11}}, '@'},
      {KeyLayout::kUs, "us", {{Qt::Key_Semicolon, 47}}, ';'},
      {KeyLayout::kGerman, "de", {altgr, {Qt::Key_At, 24}}, '@'},
      {KeyLayout::kGerman, "de", {altgr, {Qt::Key_BraceLeft, 16}}, '{'},
      {KeyLayout::kGerman, "de", {{Qt::Key_Adiaeresis, 48}}, 0xE4},         // ä
      {KeyLayout::kGerman, "de", {shift, {Qt::Key_Adiaeresis, 48}}, 0xC4},  // Ä
      {KeyLayout::kGerman, "de", {{Qt::Key_Z, 29}}, 'z'},
  };
  for (const Case& c : cases) {
    const view::WindowsKeyLayout& table = view::WindowsKeyLayout::ForName(c.name);
    // A fresh mapper for each case, so modifiers held in one case cannot reach the next.
    view::RemoteKeyMapper mapper;
    std::optional<platform::KeyStroke> last;
    // last keeps only the result of the final record, so after an AltGr press it holds right Alt's
    // stroke.
    auto feed = [&](const Press& p, bool up) {
      for (const WindowsKeyEvent& e : KeyEventsFor(p.qt_key, p.x_keycode, up, c.layout)) {
        last = mapper.Map(e.key.virtual_key, e.key.scan_code, e.key.extended, e.up, table, false);
      }
    };
    for (const Press& p : c.held) feed(p, false);
    // Set only when at least one record was produced; a press that does not map leaves it empty.
    ASSERT_TRUE(last) << c.name << " " << c.keysym;
    // The keysym is checked while every key is still down, before any release.
    EXPECT_EQ(last->keysym, c.keysym) << c.name;
    // Releasing in reverse order gives every press its up record; the release results are not
    // checked.
    for (auto it = c.held.rbegin(); it != c.held.rend(); ++it) feed(*it, true);
  }
}

}  // namespace
}  // namespace vqr::ui

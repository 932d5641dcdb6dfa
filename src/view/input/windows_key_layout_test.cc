/*
 * Tests that a named keyboard layout turns a virtual key plus the Shift, AltGr and Caps Lock
 * states into the character it types and flags dead keys. It also checks that a layout maps
 * characters back to keys and scan codes, and that a dead accent composes with the next character.
 * A last suite checks the tables between characters and keysyms. Every case fetches its layout
 * through WindowsKeyLayout::ForName, so name lookup is exercised on each row, including an unknown
 * name.
 */
#include "view/input/windows_key_layout.h"

#include <gtest/gtest.h>

#include <string>

#include "view/input/key_symbols.h"

namespace vqr::view {
namespace {

// One expectation row. It holds the layout name, the key and the three modifier states, then the
// character expected; 0 means the combination must give no character at all.
struct LayoutCase {
  const char* layout;
  uint16_t virtual_key;
  bool shift;
  bool altgr;
  bool caps;
  char32_t expected;  // 0: nothing
  // Only compared when expected is not 0, because an empty result carries no dead flag to check.
  bool dead;
};

// The rows show that Shift and Caps Lock cancel each other on letters ('A' with both gives 'a').
// Caps Lock changes letters and umlauts but not digits or ß, and AltGr on the US layout gives
// nothing.
TEST(WindowsKeyLayoutTest, CharactersOfUsAndGermanKeys) {
  const LayoutCase cases[] = {
      {"us", 'A', false, false, false, U'a', false},
      {"us", 'A', true, false, false, U'A', false},
      {"us", 'A', false, false, true, U'A', false},
      {"us", 'A', true, false, true, U'a', false},
      {"us", 'Z', false, false, false, U'z', false},
      {"us", '2', true, false, false, U'@', false},
      {"us", '2', false, false, true, U'2', false},  // Caps Lock leaves digits alone
      {"us", 0xBA, true, false, false, U':', false},
      {"us", 0xDE, false, false, false, U'\'', false},
      {"us", 0xDE, true, false, false, U'"', false},
      {"us", 0xC0, true, false, false, U'~', false},
      {"us", 'Q', false, true, false, 0, false},  // no AltGr level on US
      {"us", 0x0D, false, false, false, 0, false},
      {"de", 'Y', false, false, false, U'y', false},
      {"de", 'Z', true, false, false, U'Z', false},
      {"de", '2', true, false, false, U'"', false},
      {"de", '3', true, false, false, U'\u00a7', false},
      {"de", '7', true, false, false, U'/', false},
      {"de", '7', false, true, false, U'{', false},
      {"de", '0', false, true, false, U'}', false},
      {"de", 'Q', false, true, false, U'@', false},
      {"de", 'E', false, true, false, U'\u20ac', false},
      {"de", 0xDB, false, false, false, U'\u00df', false},
      {"de", 0xDB, false, false, true, U'\u00df', false},
      {"de", 0xDB, false, true, false, U'\\', false},
      {"de", 0xDE, false, false, false, U'\u00e4', false},
      {"de", 0xDE, false, false, true, U'\u00c4', false},  // umlauts follow Caps Lock
      {"de", 0xC0, true, false, false, U'\u00d6', false},
      {"de", 0xBA, false, false, false, U'\u00fc', false},
      {"de", 0xBB, false, true, false, U'~', false},
      {"de", 0xE2, false, true, false, U'|', false},
      {"de", 0xDC, false, false, false, U'^', true},
      {"de", 0xDC, true, false, false, U'\u00b0', false},
      {"de", 0xDD, false, false, false, U'\u00b4', true},
      {"de", 0xDD, true, false, false, U'`', true},
      {"fr", 'Q', false, false, false, U'q', false},  // unknown layouts read as US
      {"fr", '2', true, false, false, U'@', false},
  };
  for (const LayoutCase& c : cases) {
    // The rows have no names, so the trace labels a failure with its case; for example, 0xDE with
    // Caps Lock on the German layout reads "de vk 222 caps".
    SCOPED_TRACE(std::string(c.layout) + " vk " + std::to_string(c.virtual_key) +
                 (c.shift ? " shift" : "") + (c.altgr ? " altgr" : "") + (c.caps ? " caps" : ""));
    const auto got =
        WindowsKeyLayout::ForName(c.layout).Character(c.virtual_key, c.shift, c.altgr, c.caps);
    // Nothing else is compared here, since an empty result has no character or dead flag.
    if (c.expected == 0) {
      EXPECT_FALSE(got.has_value());
      continue;
    }
    // ASSERT ends this iteration before the optional is dereferenced when it is empty.
    ASSERT_TRUE(got.has_value());
    // The char32_t values are cast to uint32_t so that gtest prints a mismatch as numbers.
    EXPECT_EQ(static_cast<uint32_t>(got->character), static_cast<uint32_t>(c.expected));
    EXPECT_EQ(got->dead, c.dead);
  }
}

// Asking for "DE" gives a layout named "de". ScanCode follows the physical key, so the same
// virtual key 'Z' has 0x15 on German and 0x2C on US. Find reports the key and modifiers that type
// a character, and is empty for a character the layout cannot type. A key with no entry in the
// table scans as 0.
TEST(WindowsKeyLayoutTest, FindAndScanCodesFollowTheKeyPositions) {
  const auto& de = WindowsKeyLayout::ForName("DE");
  EXPECT_EQ(de.name(), "de");
  // On a German keyboard Z sits where US has Y.
  EXPECT_EQ(de.ScanCode('Z'), 0x15);
  EXPECT_EQ(WindowsKeyLayout::ForName("us").ScanCode('Z'), 0x2C);
  const auto at = de.Find(U'@');
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->virtual_key, 'Q');
  EXPECT_TRUE(at->altgr);
  EXPECT_FALSE(at->shift);
  EXPECT_FALSE(de.Find(U'\u00e9').has_value());
  EXPECT_EQ(de.ScanCode(0x0D), 0);
}

// ComposeDead gives the composed letter, or the bare accent when a space follows. It gives 0 when
// the pair has no composition.
TEST(WindowsKeyLayoutTest, DeadKeysCompose) {
  EXPECT_EQ(WindowsKeyLayout::ComposeDead(U'^', U'a'), U'\u00e2');
  EXPECT_EQ(WindowsKeyLayout::ComposeDead(U'\u00b4', U'E'), U'\u00c9');
  EXPECT_EQ(WindowsKeyLayout::ComposeDead(U'`', U' '), U'`');
  EXPECT_EQ(WindowsKeyLayout::ComposeDead(U'^', U'x'), 0u);
}

// Each character must map to its keysym and back again. The Latin-1 ones keep their code point
// (0xe4 for ä), and ł (U+0142) expects 0x1000142, its code point plus 0x1000000.
TEST(KeySymbolsTest, CharactersAndSymbols) {
  const struct {
    char32_t c;
    uint32_t keysym;
  } cases[] = {{U'a', 0x61},      {U'@', 0x40},        {U'\u00e4', 0xe4},
               {U'\u00df', 0xdf}, {U'\u20ac', 0x20ac}, {U'\u0142', 0x1000142}};
  for (const auto& c : cases) {
    EXPECT_EQ(KeysymForCharacter(c.c), c.keysym);
    EXPECT_EQ(static_cast<uint32_t>(CharacterForKeysym(c.keysym)), static_cast<uint32_t>(c.c));
  }
  EXPECT_EQ(DeadKeysymFor(U'^'), 0xfe52u);
  EXPECT_EQ(CharacterForKeysym(0xfe51), U'\u00b4');
  // The second argument picks the other variant of the same virtual key. A letter key has no
  // function keysym, so it gives an empty result.
  EXPECT_EQ(KeysymForFunctionKey(0x0D, false), 0xff0du);
  EXPECT_EQ(KeysymForFunctionKey(0x0D, true), 0xff8du);  // keypad Enter
  EXPECT_EQ(KeysymForFunctionKey(0x11, true), 0xffe4u);  // right Ctrl
  EXPECT_FALSE(KeysymForFunctionKey('A', false).has_value());
}

}  // namespace
}  // namespace vqr::view

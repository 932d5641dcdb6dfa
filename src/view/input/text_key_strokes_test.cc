#include "view/input/text_key_strokes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "view/input/key_symbols.h"
#include "view/input/remote_key_mapper.h"
#include "view/input/windows_key_layout.h"

namespace vqr::view {
namespace {

std::u32string Decode(std::string_view utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(c);
    i += n;
  }
  return out;
}

// What a showing side with `layout` types for the strokes: every exact key press is a character,
// a dead key composes with the next one.
std::u32string TypeOnShowingSide(const std::vector<KeyInput>& strokes, std::string_view layout) {
  RemoteKeyMapper mapper;
  const WindowsKeyLayout& local = WindowsKeyLayout::ForName(layout);
  std::u32string typed;
  char32_t pending_dead = 0;
  for (const KeyInput& k : strokes) {
    const auto stroke = mapper.Map(k.virtual_key, k.scan_code, (k.flags & kKeyExtended) != 0,
                                   (k.flags & kKeyUp) != 0, local, false);
    if (!stroke || !stroke->down) continue;
    if (stroke->keysym == 0xff0d) {
      typed.push_back(U'\n');
      continue;
    }
    if (!stroke->exact) continue;  // modifiers
    const char32_t c = CharacterForKeysym(stroke->keysym);
    if (stroke->keysym >= 0xfe50 && stroke->keysym <= 0xfe5f) {
      pending_dead = c;
      continue;
    }
    typed.push_back(pending_dead != 0 ? WindowsKeyLayout::ComposeDead(pending_dead, c) : c);
    pending_dead = 0;
  }
  return typed;
}

TEST(TextKeyStrokesTest, RoundTripsThroughTheShowingSidesMapping) {
  const struct {
    const char* layout;
    const char* text;
  } cases[] = {
      {"us", "Hello, World! 123 @#$%^&*()_+-=[]{};':\",./<>?`~\\|"},
      {"de",
       "Hallo Welt! \xc3\xa4\xc3\xb6\xc3\xbc \xc3\x84\xc3\x96\xc3\x9c \xc3\x9f @ \xe2\x82\xac"},
      {"de", "{[]}\\~|<> \"\xc2\xa7$%&/()=?*'#;:_-+ yz YZ"},
      {"de", "^ \xc2\xb4 ` \xc2\xb0 \xc3\xa2\xc3\xa9\xc3\xa0\xc3\x89"},  // dead keys
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.layout) + ": " + c.text);
    EXPECT_EQ(TypeOnShowingSide(KeyStrokesForText(c.text, c.layout), c.layout), Decode(c.text));
  }
}

TEST(TextKeyStrokesTest, ModifiersAsWindowsSendsThem) {
  using ::testing::ElementsAre;
  // Shift around a capital; AltGr as Ctrl + extended Alt around the key, released in reverse.
  EXPECT_THAT(KeyStrokesForText("A", "us"),
              ElementsAre(KeyInput{0x10, 0x2A, 0}, KeyInput{'A', 0x1E, 0},
                          KeyInput{'A', 0x1E, kKeyUp}, KeyInput{0x10, 0x2A, kKeyUp}));
  EXPECT_THAT(
      KeyStrokesForText("@", "de"),
      ElementsAre(KeyInput{0x11, 0x1D, 0}, KeyInput{0x12, 0x38, kKeyExtended},
                  KeyInput{'Q', 0x10, 0}, KeyInput{'Q', 0x10, kKeyUp},
                  KeyInput{0x12, 0x38, kKeyExtended | kKeyUp}, KeyInput{0x11, 0x1D, kKeyUp}));
  EXPECT_THAT(KeyStrokesForText("z", "de"),
              ElementsAre(KeyInput{'Z', 0x15, 0}, KeyInput{'Z', 0x15, kKeyUp}));
}

TEST(TextKeyStrokesTest, LineEndsTabsAndUntypableCharacters) {
  EXPECT_EQ(KeyStrokesForText("a\r\nb\nc\rd", "us").size(), 7u * 2);
  EXPECT_EQ(TypeOnShowingSide(KeyStrokesForText("a\r\nb\n", "us"), "us"), U"a\nb\n");
  const auto tab = KeyStrokesForText("\t", "us");
  ASSERT_EQ(tab.size(), 2u);
  EXPECT_EQ(tab[0].virtual_key, 0x09);
  // No umlaut on a US keyboard, no Polish ł on either; broken UTF-8 is skipped too.
  EXPECT_TRUE(KeyStrokesForText("\xc3\xa4\xc5\x82", "us").empty());
  EXPECT_TRUE(KeyStrokesForText("\xc5\x82", "de").empty());
  EXPECT_EQ(TypeOnShowingSide(KeyStrokesForText("a\xc3(b\xe2\x82", "us"), "us"), U"a(b");
}

TEST(TextKeyStrokesTest, TheShowingSidesLayoutDecidesAsOnWindows) {
  // A German supporter's ä is the key that types ' on a US computer, and its " (Shift+2) is @.
  EXPECT_EQ(TypeOnShowingSide(KeyStrokesForText("\xc3\xa4\"", "de"), "us"), U"'@");
}

}  // namespace
}  // namespace vqr::view

/*
 * Checks the trimming and lowercasing helpers against tables of inputs, including empty strings,
 * embedded NUL bytes and bytes above 0x7F.
 */
#include "app/text_helpers.h"

#include <gtest/gtest.h>

#include <string>

namespace vqr::app {
namespace {

// One input with its expected results for Trim, TrimLeft and TrimRight, all over the same
// character set.
struct TrimCase {
  std::string_view input;
  std::string_view chars;
  std::string_view both;
  std::string_view left;
  std::string_view right;
};

TEST(TextHelpers, TrimCutsOnlyTheNamedCharactersAtTheEnds) {
  const TrimCase cases[] = {
      {"", kBlanks, "", "", ""},
      {" ", kBlanks, "", "", ""},
      {" \t \t", kBlanks, "", "", ""},
      {"a", kBlanks, "a", "a", "a"},
      {"  a b  ", kBlanks, "a b", "a b  ", "  a b"},
      {"\ta\t", kBlanks, "a", "a\t", "\ta"},
      {"\ta\t", kSpaces, "\ta\t", "\ta\t", "\ta\t"},
      {" a\r\n", kBlanks, "a\r\n", "a\r\n", " a\r\n"},
      {" a\r\n", kWhiteSpace, "a", "a\r\n", " a"},
      {"\r\n", kWhiteSpace, "", "", ""},
      {"x  y", kBlanks, "x  y", "x  y", "x  y"},
      {"\"key\" ", " \"", "key", "key\" ", "\"key"},
      {std::string_view("\0a\0", 3), kBlanks, std::string_view("\0a\0", 3),
       std::string_view("\0a\0", 3), std::string_view("\0a\0", 3)},
      {"abc", "", "abc", "abc", "abc"},
  };
  for (const TrimCase& c : cases) {
    // Names the failing input and set in the failure output.
    SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\" chars \"" << c.chars << "\"");
    EXPECT_EQ(Trim(c.input, c.chars), c.both);
    EXPECT_EQ(TrimLeft(c.input, c.chars), c.left);
    EXPECT_EQ(TrimRight(c.input, c.chars), c.right);
  }
}

TEST(TextHelpers, TrimDefaultsToBlanksAndTabsAndReturnsAViewIntoTheInput) {
  const std::string text = " \tvalue \t\r";
  const std::string_view trimmed = Trim(text);
  EXPECT_EQ(trimmed, "value \t\r");
  // The result starts two bytes into the text, so Trim returns a view into its argument rather
  // than a copy; the trailing CR stays because it is not a blank.
  EXPECT_EQ(trimmed.data(), text.data() + 2);
}

TEST(TextHelpers, AsciiLowerChangesOnlyTheLettersAToZ) {
  EXPECT_EQ(AsciiLower(""), "");
  EXPECT_EQ(AsciiLower("AZaz@[`{09"), "azaz@[`{09");
  // Code page 1252 capitals (0xC4 "A umlaut") and bytes above 0x7F stay as they are.
  EXPECT_EQ(AsciiLower("\xC4Hello\xFF"), "\xC4hello\xFF");
  // The explicit length keeps the NUL inside the view, so lowercasing goes on past it.
  EXPECT_EQ(AsciiLower(std::string_view("A\0B", 3)), std::string("a\0b", 3));
}

}  // namespace
}  // namespace vqr::app

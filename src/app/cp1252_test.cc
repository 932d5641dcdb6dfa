#include "app/cp1252.h"

#include <gtest/gtest.h>

namespace vqr::app {
namespace {

TEST(Cp1252, ConvertsBothWaysIncludingTheHighRange) {
  struct Case {
    std::string cp1252;
    std::string utf8;
  } cases[] = {
      {"plain", "plain"},
      {"l\xF6schen", "l\xC3\xB6schen"},                 // ö
      {"\x80 \x85 \x9F", "\xE2\x82\xAC \xE2\x80\xA6 \xC5\xB8"},  // € … Ÿ
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
}

TEST(Cp1252, NeverLosesBytesOnStrangeInput) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Utf8ToCp1252("\xE4\xB8\xAD x"), "? x");  // no code page byte for CJK
  EXPECT_EQ(Utf8ToCp1252("\xC3"), "\xC3");         // truncated sequence kept as a byte
}

}  // namespace
}  // namespace vqr::app

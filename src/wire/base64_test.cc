/*
 * Checks the encoder against fixed cases and output lengths and round-trips every byte value. Also
 * checks that the decoder skips line breaks, and stops with the documented bytes and error
 * positions.
 */
#include "wire/base64.h"

#include <gtest/gtest.h>

#include "wire/testing/test_bytes.h"

namespace vqr::wire {
namespace {

TEST(Base64, EncodesWithPaddingAndTheStandardAlphabet) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foobar", "Zm9vYmFy"},
      {FromHex("fbff"), "+/8="},
      {FromHex("000000"), "AAAA"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base64Encode(c.bytes), c.text);
    const auto decoded = Base64Decode(c.text);
    EXPECT_EQ(decoded.bytes, c.bytes);
    EXPECT_EQ(decoded.error_position, 0u);
  }
  // Output length is 4 x ceil(n / 3); 30000 bytes form 10000 groups, giving 40000 characters.
  for (auto [n, length] :
       {std::pair<size_t, size_t>{0, 0}, {1, 4}, {2, 4}, {3, 4}, {30000, 40000}}) {
    EXPECT_EQ(Base64Encode(Counting(n)).size(), length);
  }
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  // 256 bytes leave one byte over, so the padded final group is exercised as well.
  EXPECT_EQ(Base64Decode(Base64Encode(all)).bytes, all);
}

TEST(Base64, DecodeSkipsLineBreaksAndStopsWhereTheTextSays) {
  const std::string bytes = Counting(3000);
  const std::string text = Base64Encode(bytes);
  std::string wrapped;
  // Wraps the encoded text every 76 characters with CR LF, which the decoder must skip.
  for (size_t i = 0; i < text.size(); i += 76) wrapped += text.substr(i, 76) + "\r\n";
  EXPECT_EQ(Base64Decode(wrapped).bytes, bytes);
  EXPECT_EQ(Base64Decode(wrapped).error_position, 0u);

  // Error positions are 1-based; in the first case the stopping '=' is the fifth character.
  struct Case {
    std::string text;
    std::string bytes;
    size_t error_position;
  } cases[] = {
      {"Zm9v=Zm9v", "foo", 5},    // "=" first in a group
      {"Zm9vZ=", "foo", 6},       // "=" second in a group
      {"Zm8=Zm9v", "fo", 0},      // "=" third: a normal end, the rest is not read
      {"Zm9vYmE=x", "fooba", 0},  // "=" fourth
      {"Zm9v Ym", "foo", 5},      // a space stops decoding
      {"Zm\n9v", "foo", 0},
      {"Zm9vY", "foo", 0},  // the bits of an incomplete group are
                            // dropped
      {"Zm9vYm", "foob", 0},
      {"Zm\x80v", "f", 3},
      {"=", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The bytes are compared even when an error is expected, because decoding keeps whatever came
    // before the stopping character.
    const auto decoded = Base64Decode(c.text);
    EXPECT_EQ(decoded.bytes, c.bytes);
    EXPECT_EQ(decoded.error_position, c.error_position);
  }
}

}  // namespace
}  // namespace vqr::wire

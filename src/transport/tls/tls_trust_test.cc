#include "transport/tls/tls_trust.h"

#include <gtest/gtest.h>

namespace vqr::transport::tls {
namespace {

// The SHA-256 of the three bytes "abc", a known digest.
constexpr char kAbcDigest[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(KeyPinTest, ReadsSixtyFourHexDigitsInTheFormsPeopleCopy) {
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  std::string colons;
  for (size_t i = 0; i < 64; i += 2) colons += (i ? ":" : "") + upper.substr(i, 2);
  for (const std::string& text : {std::string(kAbcDigest), upper, colons}) {
    const auto pin = ParseKeyPin(text);
    ASSERT_TRUE(pin) << text;
    EXPECT_EQ(FormatKeyPin(*pin), kAbcDigest);
  }
  const std::string wrong[] = {
      "",
      std::string(kAbcDigest).substr(0, 62),                                // too short
      std::string(kAbcDigest) + "00",                                       // too long
      std::string(kAbcDigest).replace(10, 1, "g"),                          // not hexadecimal
      "b:a7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",  // split in a byte
      "sha256//ungAmSSFqp9Zeh4N1xzOKXMAhG7Qfu3rfq3ld9vL/6E=",  // curl's form is not this setting's
  };
  for (const std::string& text : wrong) EXPECT_FALSE(ParseKeyPin(text)) << text;
}

TEST(KeyPinTest, ThePinIsTheDigestOfThePublicKeyAndOnlyItPasses) {
  const KeyPin abc = PinOfPublicKey("abc");
  EXPECT_EQ(FormatKeyPin(abc), kAbcDigest);
  TlsTrust unpinned;
  EXPECT_TRUE(PinAccepts(unpinned, abc));
  TlsTrust pinned;
  pinned.pin = abc;
  EXPECT_TRUE(PinAccepts(pinned, PinOfPublicKey("abc")));
  EXPECT_FALSE(PinAccepts(pinned, PinOfPublicKey("abd")));
  // A pin of zeros (what an unreadable setting becomes) accepts no key.
  pinned.pin = KeyPin{};
  EXPECT_FALSE(PinAccepts(pinned, abc));
}

}  // namespace
}  // namespace vqr::transport::tls

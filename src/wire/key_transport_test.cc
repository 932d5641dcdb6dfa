/*
 * Checks the key transport against fixed numbers: which values count as prime, the ranges of drawn
 * key pairs, exact packed-decimal wrapping for known inputs, and the double encoding of the public
 * key block and its refusals. It also checks that KeyTransport installs a session key only when
 * the input unwraps to exactly 16 bytes.
 */
#include "wire/key_transport.h"

#include <gtest/gtest.h>

#include <bit>

#include "app/le_bytes.h"
#include "wire/cipher.h"
#include "wire/testing/test_bytes.h"

namespace vqr::wire {
namespace {

TEST(KeyTransport, PrimalityFollowsTrialDivisionByOddNumbers) {
  // 3169 is prime but lies below the draw range, and 10000019 is a prime in the public exponent's
  // range.
  for (uint64_t prime : {3u, 5u, 3169u, 3181u, 9973u, 10000019u}) EXPECT_TRUE(IsKeyPrime(prime));
  // 2 is refused like any even number, as IsKeyPrime does. 3170 and 9999, the draw bounds, are
  // composite.
  for (uint64_t other : {0u, 1u, 2u, 9u, 3170u, 9999u, 10000001u, 9409u /* 97 squared */}) {
    EXPECT_FALSE(IsKeyPrime(other)) << other;
  }
}

TEST(KeyTransport, KeyPairsKeepTheirRangesAndRoundTripEveryByte) {
  const uint64_t seed = 77;
  SCOPED_TRACE("seed 77");
  std::mt19937_64 random(seed);
  std::string all(256, '\0');
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
  // Twenty pairs are drawn from seed 77. The modulus bounds are the squares of 3181 and 9973, the
  // smallest and largest primes in [3170, 9999].
  for (int i = 0; i < 20; ++i) {
    const KeyPair pair = MakeKeyPair(random);
    EXPECT_GE(pair.public_exponent, 10000000u);
    EXPECT_TRUE(IsKeyPrime(pair.public_exponent));
    EXPECT_GT(pair.private_exponent, 10000000u);
    EXPECT_GE(pair.modulus, 3181u * 3181u);
    EXPECT_LE(pair.modulus, 9973u * 9973u);
    const std::string wrapped = WrapBytes(all, pair.public_exponent, pair.modulus);
    // 256 input bytes at four output bytes each.
    ASSERT_EQ(wrapped.size(), 1024u);
    // Every nibble has to be a decimal digit, as UnwrapBytes requires.
    for (unsigned char packed : wrapped) {
      ASSERT_LE(packed >> 4, 9);
      ASSERT_LE(packed & 15, 9);
    }
    EXPECT_EQ(UnwrapBytes(wrapped, pair.private_exponent, pair.modulus), all);
  }
}

TEST(KeyTransport, WrapsWithExactArithmeticInPackedDecimal) {
  // n = 9973 x 9967: products of residues reach 10^16, beyond a double's exact range.
  const uint64_t n = 9973ull * 9967ull;
  // 255^3 mod n = 16581375 - n = 16581375 - 99400891 < 0, so 16581375 itself.
  EXPECT_EQ(WrapBytes("\xff", 3, n), FromHex("16 58 13 75"));
  // 0 raised to any positive exponent is 0, which packs to four zero bytes.
  EXPECT_EQ(WrapBytes(std::string(1, '\0'), 12345, n), FromHex("00000000"));
  // Large exponents square residues near 10^8; values from an independent big-integer check.
  EXPECT_EQ(WrapBytes("\xfe\x07", 10000019, n), FromHex("21 45 30 62 20 86 95 07"));
  // Refused: moduli whose residues do not fit eight digits, groups with non-decimal nibbles or
  // cut short, and groups that do not unwrap to a byte.
  EXPECT_EQ(WrapBytes("x", 3, 100000001), "");
  EXPECT_EQ(WrapBytes("x", 3, 1), "");
  EXPECT_EQ(UnwrapBytes(FromHex("0000000a"), 3, n), "");
  // Three bytes do not make a whole group.
  EXPECT_EQ(UnwrapBytes(FromHex("000000"), 3, n), "");
  EXPECT_EQ(UnwrapBytes(FromHex("00000300"), 1, n), "");  // 300 is no byte
  // Exponent 1 returns c itself: 200 fits in a byte and comes back as 0xc8.
  EXPECT_EQ(UnwrapBytes(FromHex("00000200"), 1, n), "\xc8");
}

TEST(KeyTransport, PublicKeyBlockIsTwoLittleEndianDoubles) {
  const KeyPair pair{10000019, 55555555, 99400891};
  const std::string block = PublicKeyBlock(pair);
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ(std::bit_cast<double>(LoadLe64(block.data())), 10000019.0);
  EXPECT_EQ(std::bit_cast<double>(LoadLe64(block.data() + 8)), 99400891.0);
  const auto parsed = ParsePublicKeyBlock(block);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->exponent, 10000019u);
  EXPECT_EQ(parsed->modulus, 99400891u);

  // Builds blocks from arbitrary doubles so each refusal in ParsePublicKeyBlock can be reached.
  auto block_of = [](double e, double n) {
    std::string b(16, '\0');
    StoreLe64(b.data(), std::bit_cast<uint64_t>(e));
    StoreLe64(b.data() + 8, std::bit_cast<uint64_t>(n));
    return b;
  };
  // The bad blocks are: a modulus of 1e9 (too large), a modulus that is not whole, an exponent of
  // 0, a negative exponent, a NaN modulus, an exponent far beyond 2^53, and a block one byte
  // short.
  for (const std::string& bad :
       {block_of(3, 1e9), block_of(3, 1.5e7 + 0.5), block_of(0, 1e7), block_of(-3, 1e7),
        block_of(3, std::numeric_limits<double>::quiet_NaN()), block_of(1e300, 1e7),
        block.substr(0, 15)}) {
    EXPECT_FALSE(ParsePublicKeyBlock(bad));
  }
}

TEST(KeyTransport, UnwrapSessionKeyInstallsOnlyWholeSixteenByteKeys) {
  KeyTransport transport(5);
  Cipher cipher;
  // Later encryptions of the same probe are compared with this one to show whether the key has
  // changed.
  const std::string plain_before = cipher.EncryptBuffer("probe");
  EXPECT_EQ(transport.UnwrapSessionKey(std::string(64, '\0'), cipher), "");  // no key pair yet

  const auto key = ParsePublicKeyBlock(transport.MakeKeyPair());
  ASSERT_TRUE(key);
  ASSERT_TRUE(transport.key_pair());
  EXPECT_EQ(key->exponent, transport.key_pair()->public_exponent);

  // The relay's side: wrap a key with the public block.
  const std::string session_key = FromHex("00112233445566778899aabbccddeeff");
  const std::string wrapped = WrapBytes(session_key, key->exponent, key->modulus);
  // 60 bytes unwrap to 15, and 68 bytes (the full wrap plus 4 of its bytes) unwrap to 17. Neither
  // is 16, so the cipher keeps its key.
  for (size_t cut : {60u, 68u}) {
    const std::string odd =
        cut < 64 ? wrapped.substr(0, cut) : wrapped + wrapped.substr(0, cut - 64);
    EXPECT_EQ(transport.UnwrapSessionKey(odd, cipher).size(), cut / 4);
    EXPECT_EQ(cipher.EncryptBuffer("probe"), plain_before);  // key unchanged
  }
  // The full 64-byte wrap unwraps to the 16-byte key, which the cipher then takes.
  EXPECT_EQ(transport.UnwrapSessionKey(wrapped, cipher), session_key);
  Cipher expected;
  expected.SetSessionKey(session_key);
  EXPECT_EQ(cipher.EncryptBuffer("probe"), expected.EncryptBuffer("probe"));
}

}  // namespace
}  // namespace vqr::wire

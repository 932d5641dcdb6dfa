/*
 * Tests the ECB helpers and the Cipher class. EcbEncipher and EcbDecipher are checked against
 * fixed key and block vectors, block by block, and they return nothing for a bad key or data
 * length. For Cipher, the tests check the sealed layout: a 4-byte little-endian length, the
 * plaintext, then zero padding to a multiple of 16. They also check what DecryptBuffer refuses,
 * how session key changes take effect (including from another thread), and how EncryptRequest
 * seals a record's body while its first 16 bytes stay in place.
 */
#include "wire/cipher.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app/le_bytes.h"
#include "wire/testing/test_bytes.h"

namespace vqr::wire {
namespace {

// Shared 16-byte key, the first case of the vector table below and the session key of most Cipher
// tests.
const std::string kKey = FromHex("000102030405060708090a0b0c0d0e0f");

TEST(Ecb, MatchesThePublishedAesVectors) {
  const std::string plain = FromHex("00112233445566778899aabbccddeeff");
  struct Case {
    std::string key;
    std::string plain;
    std::string cipher;
  } cases[] = {
      {kKey, plain, FromHex("69c4e0d86a7b0430d8cdb78070b4c55a")},
      {FromHex("000102030405060708090a0b0c0d0e0f1011121314151617"), plain,
       FromHex("dda97ca4864cdfe06eaf70a0ec0d7191")},
      {FromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"), plain,
       FromHex("8ea2b7ca516745bfeafc49904b496089")},
      {FromHex("2b7e151628aed2a6abf7158809cf4f3c"), FromHex("3243f6a8885a308d313198a2e0370734"),
       FromHex("3925841d02dc09fbdc118597196a0b32")},
  };
  // Each case is checked both ways: enciphering gives the expected block and deciphering gives the
  // plaintext back.
  for (const auto& c : cases) {
    ASSERT_EQ(EcbEncipher(c.key, c.plain), c.cipher);
    ASSERT_EQ(EcbDecipher(c.key, c.cipher), c.plain);
  }
  // Each block on its own: two equal blocks encipher to two equal blocks.
  EXPECT_EQ(EcbEncipher(kKey, plain + plain), cases[0].cipher + cases[0].cipher);
  // A 15-byte key and a 15-byte block are both refused, so key length and data length are each
  // checked.
  EXPECT_FALSE(EcbEncipher(std::string(15, 'k'), plain));
  EXPECT_FALSE(EcbEncipher(kKey, plain.substr(1)));
}

TEST(Cipher, SealedLayoutIsLengthPlaintextAndZeroPadding) {
  Cipher cipher;
  ASSERT_TRUE(cipher.SetSessionKey(kKey));
  // A sealed size is 4 + the plain length, rounded up to 16: 12 gives exactly 16, 13 gives 17 and
  // so 32, 29 gives 33 and so 48, and 49996 gives exactly 50000.
  struct Case {
    size_t plain_length;
    size_t sealed_length;
  } cases[] = {{0, 16}, {1, 16}, {12, 16}, {13, 32}, {28, 32}, {29, 48}, {49996, 50000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plain_length);
    const std::string plain = Counting(c.plain_length);
    const std::string sealed = cipher.EncryptBuffer(plain);
    ASSERT_EQ(sealed.size(), c.sealed_length);
    // Deciphering with the bare key, outside Cipher, exposes the inner layout that the three
    // checks below take apart.
    const auto inner = EcbDecipher(kKey, sealed);
    ASSERT_TRUE(inner);
    EXPECT_EQ(LoadLe32(inner->data()), c.plain_length);
    EXPECT_EQ(inner->substr(4, c.plain_length), plain);
    EXPECT_EQ(inner->substr(4 + c.plain_length),
              std::string(c.sealed_length - 4 - c.plain_length, '\0'));
    EXPECT_EQ(cipher.DecryptBuffer(sealed), plain);
    EXPECT_EQ(cipher.EncryptBuffer(plain), sealed);  // no randomness
  }
}

TEST(Cipher, RefusesWhatIsNotAValidSealedBuffer) {
  Cipher cipher;
  ASSERT_TRUE(cipher.SetSessionKey(kKey));
  // Builds a sealed buffer by hand with any length field and total size, filling each byte after
  // the field with its own offset so the expected plaintext is known.
  auto seal_raw = [](uint32_t length_field, size_t total) {
    std::string inner(total, '\0');
    StoreLe32(inner.data(), length_field);
    for (size_t i = 4; i < total; ++i) inner[i] = static_cast<char>(i);
    return *EcbEncipher(kKey, inner);
  };
  // Length 12 in a 16-byte buffer: the 12 bytes after the field hold the offsets 4 to 15.
  const std::string twelve = seal_raw(12, 16);
  const std::string expected_twelve = FromHex("0405060708090a0b0c0d0e0f");
  EXPECT_EQ(cipher.DecryptBuffer(twelve), expected_twelve);
  EXPECT_EQ(cipher.DecryptBuffer(seal_raw(12, 32)), expected_twelve);  // padding ignored

  const std::string sealed = cipher.EncryptBuffer("thirty-two bytes of plain text!!");
  // Each one unseals to an empty string: no bytes, 15 and 17 bytes that are not whole blocks, a
  // length field larger than what follows it, and lengths with the top bit set.
  const std::string refused[] = {
      "",
      sealed.substr(0, 15),
      sealed.substr(0, 17),
      seal_raw(13, 16),          // says 13 when only 12 follow
      seal_raw(0x80000000, 16),  // negative
      seal_raw(0xFFFFFFFF, 32),
  };
  for (const auto& bytes : refused) EXPECT_EQ(cipher.DecryptBuffer(bytes), "");

  Cipher other;
  ASSERT_TRUE(other.SetSessionKey(FromHex("ffeeddccbbaa99887766554433221100")));
  // Under another key the same bytes must not unseal to the plaintext.
  EXPECT_NE(other.DecryptBuffer(sealed), "thirty-two bytes of plain text!!");
}

TEST(Cipher, KeyChangesTakeEffectForTheNextBufferOnly) {
  Cipher cipher;
  Cipher zero_key;  // starts with sixteen zero bytes
  EXPECT_EQ(cipher.EncryptBuffer("abc"), zero_key.EncryptBuffer("abc"));
  // The default key deciphers to the layout: length 3, then abc, then 9 zero bytes to fill the
  // block.
  EXPECT_EQ(*EcbDecipher(std::string(16, '\0'), cipher.EncryptBuffer("abc")),
            std::string("\x03\0\0\0abc", 7) + std::string(9, '\0'));

  // A rejected key leaves the previous key in force, so the output still matches the zero key.
  EXPECT_FALSE(cipher.SetSessionKey("short"));
  EXPECT_EQ(cipher.EncryptBuffer("abc"), zero_key.EncryptBuffer("abc"));

  ASSERT_TRUE(cipher.SetSessionKey(kKey));
  const std::string under_new = cipher.EncryptBuffer("abc");
  EXPECT_NE(under_new, zero_key.EncryptBuffer("abc"));
  // Under the zero key a buffer sealed with kKey is refused, giving an empty result.
  EXPECT_EQ(zero_key.DecryptBuffer(under_new), "");
}

TEST(Cipher, BuffersSealedWhileTheKeyChangesUseOneKeyWhole) {
  Cipher cipher;
  const std::string key_a(16, 'a'), key_b(16, 'b');
  Cipher only_a, only_b;
  only_a.SetSessionKey(key_a);
  only_b.SetSessionKey(key_b);
  cipher.SetSessionKey(key_a);
  const std::string plain = Counting(64 * 1024);
  std::atomic<bool> done{false};
  // This thread flips the key as fast as it can while 64 KiB buffers are sealed. Each sealed
  // buffer must unseal whole under one of the two keys, never with some blocks under each.
  std::thread switcher([&] {
    for (int i = 0; !done; ++i) cipher.SetSessionKey(i % 2 ? key_a : key_b);
  });
  for (int i = 0; i < 200; ++i) {
    const std::string sealed = cipher.EncryptBuffer(plain);
    const bool whole_a = only_a.DecryptBuffer(sealed) == plain;
    const bool whole_b = only_b.DecryptBuffer(sealed) == plain;
    ASSERT_TRUE(whole_a || whole_b) << "buffer " << i << " mixes two keys";
  }
  done = true;
  switcher.join();
}

TEST(Cipher, EncryptRequestSealsOnlyBodiesOfTypesThatAreNotExempt) {
  Cipher cipher;
  ASSERT_TRUE(cipher.SetSessionKey(kKey));
  // A record begins with its type and its total length as 16-bit little-endian fields.
  auto record = [](int16_t type, size_t length) {
    std::string r = Counting(length);
    StoreLe16(r.data(), static_cast<uint16_t>(type));
    StoreLe16(r.data() + 2, static_cast<uint16_t>(length));
    return r;
  };
  // Only bytes from 16 on are sealed: 48 bytes send 16 + 48 = 64, and 17 bytes send 16 + 16 = 32.
  // The reply length becomes a sealed size: 104 + 4 rounds up to 112, and 0 + 4 to 16. Types 2, 21
  // and 17 and a 16-byte record pass unchanged.
  struct Case {
    int16_t type;
    size_t length;
    size_t reply;
    bool enciphered;
    size_t sent_length;
    size_t expected_reply;
  } cases[] = {
      {2, 48, 104, false, 48, 104},   // exempt type
      {13, 16, 104, false, 16, 104},  // no body
      {13, 48, 104, true, 64, 112},  {21, 100, 8, false, 100, 8},
      {17, 30, 0, false, 30, 0},     {3, 17, 0, true, 32, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const std::string plain = record(c.type, c.length);
    auto out = cipher.EncryptRequest(plain, c.reply);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->enciphered, c.enciphered);
    EXPECT_EQ(out->record.size(), c.sent_length);
    EXPECT_EQ(out->reply_length, c.expected_reply);
    if (!c.enciphered) {
      EXPECT_EQ(out->record, plain);
      continue;
    }
    // A sealed record carries the negated type and its new total length, while bytes 4 to 15 stay
    // plain.
    EXPECT_EQ(static_cast<int16_t>(LoadLe16(out->record.data())), -c.type);
    EXPECT_EQ(LoadLe16(out->record.data() + 2), c.sent_length);
    EXPECT_EQ(out->record.substr(4, 12), plain.substr(4, 12));
    // Bytes from 16 on form an ordinary sealed buffer, and DecryptRequest restores the whole
    // original record.
    EXPECT_EQ(cipher.DecryptBuffer(out->record.substr(16)), plain.substr(16));
    EXPECT_EQ(cipher.DecryptRequest(out->record), plain);
  }
  // The 16-bit length field cannot describe a longer record: refused rather than sent wrong.
  EXPECT_FALSE(cipher.EncryptRequest(record(13, 65530), 0));
  // 65514 bytes send 16 + 65504 = 65520, which fits, while 65530 would send 16 + 65520 = 65536,
  // one past what 16 bits hold.
  EXPECT_TRUE(cipher.EncryptRequest(record(13, 65514), 0));
  // DecryptReply takes a bare sealed buffer, with no record header in front.
  EXPECT_EQ(cipher.DecryptReply(cipher.EncryptBuffer("reply")), "reply");
}

}  // namespace
}  // namespace vqr::wire

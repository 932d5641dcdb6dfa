/*
 * Signs and verifies releases with Ed25519 through OpenSSL's EVP interface, over a message that
 * SignedMessage builds from the version, the brand folder and the program bytes. Raw 32-byte keys
 * are turned into EVP_PKEY objects held by unique_ptr with the matching free function, and
 * RawPublicKey reads a public key back out of one. VerifyRelease checks sizes and refuses
 * small-order public keys before OpenSSL sees them. SignRelease and VerifyRelease both use the
 * one-shot EVP_DigestSign and EVP_DigestVerify calls with no digest, since Ed25519 takes the whole
 * message at once. ToHex and FromHex convert keys and signatures to and from text.
 */
#include "update/release_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

#include "update/update_settings.h"

namespace vqr::update {
namespace {

// Deleters so that Key and Context free their OpenSSL objects on every return path, including the
// early failure returns.
struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct ContextFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Context = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// Only reinterprets the view's bytes as the unsigned char pointer OpenSSL takes, so the viewed
// string must outlive the call.
const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// A wrong-sized input gives nullptr without calling OpenSSL, and a failed import also gives null,
// so callers need test the Key only once.
Key PrivateKey(std::string_view raw) {
  if (raw.size() != kPrivateKeySize) return nullptr;
  return Key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, Bytes(raw), raw.size()));
}

// The buffer is preset to 32 bytes; OpenSSL writes the real length into size, and any length other
// than kPublicKeySize counts as failure.
std::optional<std::string> RawPublicKey(EVP_PKEY* key) {
  std::string out(kPublicKeySize, '\0');
  size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(out.data()), &size) != 1 ||
      size != kPublicKeySize) {
    return std::nullopt;
  }
  return out;
}

// The encodings of the points of small order (and the two other spellings of y = 0 and y = 1),
// with the sign bit of x cleared. A public key of small order makes almost any signature valid
// (with the neutral point every R = [S]B passes), so such a key verifies nothing.
constexpr std::array<std::array<uint8_t, kPublicKeySize>, 7> kSmallOrderKeys = {{
    {0x00},
    {0x01},
    {0x26, 0xe8, 0x95, 0x8f, 0xc2, 0xb2, 0x27, 0xb0, 0x45, 0xc3, 0xf4,
     0x89, 0xf2, 0xef, 0x98, 0xf0, 0xd5, 0xdf, 0xac, 0x05, 0xd3, 0xc6,
     0x33, 0x39, 0xb1, 0x38, 0x02, 0x88, 0x6d, 0x53, 0xfc, 0x05},
    {0xc7, 0x17, 0x6a, 0x70, 0x3d, 0x4d, 0xd8, 0x4f, 0xba, 0x3c, 0x0b,
     0x76, 0x0d, 0x10, 0x67, 0x0f, 0x2a, 0x20, 0x53, 0xfa, 0x2c, 0x39,
     0xcc, 0xc6, 0x4e, 0xc7, 0xfd, 0x77, 0x92, 0xac, 0x03, 0x7a},
    {0xec, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
    {0xee, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
     0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f},
}};

// Copies exactly kPublicKeySize bytes, so the caller must have checked the size first, as
// VerifyRelease does. Clearing bit 7 of the last byte lets a key match its table entry whichever
// sign bit it carries.
bool IsSmallOrderKey(std::string_view public_key) {
  std::array<uint8_t, kPublicKeySize> y{};
  std::memcpy(y.data(), public_key.data(), y.size());
  y.back() &= 0x7f;
  return std::find(kSmallOrderKeys.begin(), kSmallOrderKeys.end(), y) != kSmallOrderKeys.end();
}

}  // namespace

// The newline separators keep the fields apart, so moving a character from one field to the next
// changes the message. The reserve adds 2 for those two separators: for version "2.24", brand
// "acme" and a 7-byte program it asks for the prefix's length plus 17.
std::string SignedMessage(std::string_view program, std::string_view version,
                          std::string_view brand_folder) {
  std::string message = "velquor release\n";
  message.reserve(message.size() + version.size() + brand_folder.size() + 2 + program.size());
  message.append(version).append("\n").append(brand_folder).append("\n").append(program);
  return message;
}

bool VerifyRelease(std::string_view public_key, std::string_view signature,
                   std::string_view program, std::string_view version,
                   std::string_view brand_folder) {
  // Wrong sizes are refused before any import; a 63-byte signature fails here.
  if (public_key.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  // Small-order keys are refused here, before the key reaches OpenSSL.
  if (IsSmallOrderKey(public_key)) return false;
  Key key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, Bytes(public_key), public_key.size()));
  Context context(EVP_MD_CTX_new());
  // One check covers both a failed key import and a failed context allocation.
  if (!key || !context) return false;
  // Null digest and engine: Ed25519 cannot be fed in parts, so verification uses the one-shot
  // EVP_DigestVerify rather than update calls.
  if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  const std::string message = SignedMessage(program, version, brand_folder);
  // Only a return of exactly 1 counts as valid; 0 for a wrong signature and negative error values
  // both give false.
  return EVP_DigestVerify(context.get(), Bytes(signature), signature.size(), Bytes(message),
                          message.size()) == 1;
}

std::optional<KeyPair> MakeKeyPair() {
  EVP_PKEY* made = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
      EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
  if (!context || EVP_PKEY_keygen_init(context.get()) != 1 ||
      EVP_PKEY_keygen(context.get(), &made) != 1) {
    return std::nullopt;
  }
  // The key is owned from here on, so every later failure return frees it.
  Key key(made);
  KeyPair pair;
  pair.private_key.assign(kPrivateKeySize, '\0');
  size_t size = pair.private_key.size();
  // A reported length other than 32 is treated as failure, like a failed call.
  if (EVP_PKEY_get_raw_private_key(
          key.get(), reinterpret_cast<unsigned char*>(pair.private_key.data()), &size) != 1 ||
      size != kPrivateKeySize) {
    return std::nullopt;
  }
  std::optional<std::string> public_key = RawPublicKey(key.get());
  if (!public_key) return std::nullopt;
  pair.public_key = std::move(*public_key);
  return pair;
}

// Gives nullopt for a private key of the wrong size or one OpenSSL refuses to import.
std::optional<std::string> PublicKeyOf(std::string_view private_key) {
  Key key = PrivateKey(private_key);
  if (!key) return std::nullopt;
  return RawPublicKey(key.get());
}

std::optional<std::string> SignRelease(std::string_view private_key, std::string_view program,
                                       std::string_view version, std::string_view brand_folder) {
  Key key = PrivateKey(private_key);
  Context context(EVP_MD_CTX_new());
  if (!key || !context) return std::nullopt;
  if (EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return std::nullopt;
  }
  const std::string message = SignedMessage(program, version, brand_folder);
  // Preset to 64 bytes; EVP_DigestSign writes the length it produced into size, which must be
  // exactly kSignatureSize.
  std::string signature(kSignatureSize, '\0');
  size_t size = signature.size();
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &size,
                     Bytes(message), message.size()) != 1 ||
      size != kSignatureSize) {
    return std::nullopt;
  }
  return signature;
}

// Each byte gives two digits, high nibble first: 0xAB gives "ab".
std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

// Accepts both letter cases; "aB" decodes to the byte 10*16+11 = 171. An empty text gives an empty
// string, not nullopt.
std::optional<std::string> FromHex(std::string_view hex) {
  auto value = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = value(hex[i]), lo = value(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

}  // namespace vqr::update

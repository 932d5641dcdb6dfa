// The detached signature of a release: Ed25519 (OpenSSL) over the program file's bytes, the
// program version it is published as and the brand folder it is published for, so that a genuine
// program cannot be passed off as another version or another brand's download.
//
// The signed message is "velquor release\n" + version + "\n" + brand folder + "\n" + the program's
// bytes. Keys are raw: 32 bytes each; a signature is 64 raw bytes (the ".sig" file holds exactly
// these).
//
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vqr::update {

inline constexpr size_t kSignatureSize = 64;
inline constexpr size_t kPrivateKeySize = 32;

std::string SignedMessage(std::string_view program, std::string_view version,
                          std::string_view brand_folder);

// True when `signature` is a valid signature of SignedMessage(program, version, brand_folder) by
// the holder of `public_key` (32 raw bytes).
bool VerifyRelease(std::string_view public_key, std::string_view signature,
                   std::string_view program, std::string_view version,
                   std::string_view brand_folder);

struct KeyPair {
  std::string private_key;  // 32 raw bytes
  std::string public_key;   // 32 raw bytes
};

// A fresh key pair; nullopt when the crypto library fails.
std::optional<KeyPair> MakeKeyPair();
// The public key of `private_key`; nullopt when it is not a private key.
std::optional<std::string> PublicKeyOf(std::string_view private_key);
// The signature of a release; nullopt when `private_key` is not a private key.
std::optional<std::string> SignRelease(std::string_view private_key, std::string_view program,
                                       std::string_view version, std::string_view brand_folder);

// Lower-case hexadecimal, and back (nullopt for anything but pairs of hexadecimal digits).
std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);

}  // namespace vqr::update

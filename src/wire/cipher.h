// The payload cipher: AES in electronic-codebook mode under one session key, the sealed-buffer
// format that carries the plaintext length inside the cipher text, and the encipherment of relay
// request records.
//
// Sealed buffer, before encipherment: the plaintext length L as a little-endian 32-bit number, the
// L plaintext bytes, and zero bytes up to a multiple of 16. Every 16-byte block is enciphered on
// its own, without initialisation vector or chaining, so equal plaintexts give equal cipher texts.
// That is what the relay and every peer speak; it hides the contents from the relay's onlookers
// only as well as a fixed key in ECB mode can.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::wire {

// Size of a sealed buffer for a plaintext of `plain_length` bytes: 16 x ceil((L + 4) / 16).
constexpr size_t SealedLength(size_t plain_length) { return (plain_length + 4 + 15) / 16 * 16; }

// The largest plaintext whose length still fits the signed 32-bit length field.
inline constexpr size_t kMaxSealablePlaintext = 0x7FFFFFFF - 19;

// Request types that travel in the clear (the login exchange and the fileboard pieces, which are
// sealed by their owner already).
bool IsExemptRequestType(int type);

// Raw AES in electronic-codebook mode over whole 16-byte blocks, with a 16-, 24- or 32-byte key.
// Returns nullopt for any other key length or when the length of `blocks` is not a multiple of 16.
// The sealed-buffer operations are built on these; they are public for known-answer checks.
std::optional<std::string> EcbEncipher(std::string_view key, std::string_view blocks);
std::optional<std::string> EcbDecipher(std::string_view key, std::string_view blocks);

// A request record as it goes to the relay.
struct OutgoingRequest {
  std::string record;
  size_t reply_length = 0;  // how many reply bytes to expect
  bool enciphered = false;  // the body was sealed; the type is negated
};

// Thread-safe: every method may be called from any thread. The lock guards the key only; each
// call works on its own copy of it, so a buffer is always sealed under exactly one key and a new
// key takes effect for the next buffer, while threads seal in parallel.
class Cipher {
 public:
  // The session key starts as sixteen zero bytes.
  Cipher();
  ~Cipher();
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  // Installs a new session key of 16 bytes (24 and 32 are accepted too and select AES-192 and
  // AES-256). Returns false, keeping the old key, for any other length. The key is never logged.
  bool SetSessionKey(std::string_view key);

  // Seals `plain`: never fails for plaintexts up to kMaxSealablePlaintext bytes; returns an empty
  // string for larger ones (no caller comes near that: messages stop at 50,000,000 bytes).
  std::string EncryptBuffer(std::string_view plain) const;

  // Unseals. Returns an empty string when `sealed` is empty, not a multiple of 16 long, or its
  // inner length is negative or longer than the bytes that follow it (wrong key, corrupted data).
  // An empty plaintext also gives an empty string. Logs nothing; callers decide.
  std::string DecryptBuffer(std::string_view sealed) const;

  // Request records begin with a 16-byte header: a signed 16-bit type, a 16-bit total length and
  // 12 more bytes. A record of an exempt type, or of 16 bytes or fewer, goes out unchanged with the
  // reply length unchanged. Any other record goes out as its header with the type negated and the
  // length field set to the new total, followed by the sealed body; the reply is expected as one
  // sealed buffer, reply_length + 4 rounded up to a multiple of 16. Returns nullopt only when the
  // enciphered record would be longer than its 16-bit length field can say (65535 bytes).
  std::optional<OutgoingRequest> EncryptRequest(std::string_view record, size_t reply_length) const;

  // The whole reply is one sealed buffer.
  std::string DecryptReply(std::string_view reply) const { return DecryptBuffer(reply); }

  // The relay's side of EncryptRequest: a record with a negative type is returned with its type
  // restored, its body unsealed and the length field set to the plain total; any other record is
  // returned unchanged. Returns nullopt when an enciphered body does not unseal to a record that
  // the 16-bit length field can describe.
  std::optional<std::string> DecryptRequest(std::string_view record) const;

 private:
  struct Key {
    std::array<unsigned char, 32> bytes{};
    size_t length = 16;
  };
  Key CopyKey() const;

  mutable std::mutex key_mutex_;  // guards key_
  Key key_;
};

}  // namespace vqr::wire

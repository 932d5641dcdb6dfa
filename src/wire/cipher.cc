/*
 * Builds the sealed-buffer format and request encipherment on OpenSSL's AES-ECB with padding
 * switched off. EcbRun wraps one cipher context that can be fed several whole-block pieces and
 * remembers the first failure. Cipher copies the session key under its mutex, runs on the copy,
 * and wipes the copy and any side buffers. Request records keep their 16-byte header in the clear,
 * negate the type to mark a sealed body, and rewrite the length field.
 */
#include "wire/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "app/le_bytes.h"

namespace vqr::wire {
namespace {

constexpr size_t kRequestHeaderSize = 16;
// Largest total that the 16-bit length field of a request header can hold.
constexpr size_t kMaxRequestLength = 0xFFFF;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

// Maps the key length to an AES variant; any other length gives null, which every caller treats as
// rejection.
const EVP_CIPHER* AesFor(size_t key_length) {
  switch (key_length) {
    case 16:
      return EVP_aes_128_ecb();
    case 24:
      return EVP_aes_192_ecb();
    case 32:
      return EVP_aes_256_ecb();
    default:
      return nullptr;
  }
}

// One cipher run over whole blocks, fed in pieces.
class EcbRun {
 public:
  EcbRun(const unsigned char* key, size_t key_length, bool encrypt) : ctx_(EVP_CIPHER_CTX_new()) {
    const EVP_CIPHER* cipher = AesFor(key_length);
    // Padding is off because callers always pass whole blocks. If the context, cipher or
    // initialisation is missing, ok_ stays false and every later Update fails.
    ok_ = ctx_ && cipher &&
          EVP_CipherInit_ex2(ctx_.get(), cipher, key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
          EVP_CIPHER_CTX_set_padding(ctx_.get(), 0) == 1;
  }
  // `length` is a multiple of 16; `in` and `out` may be the same.
  bool Update(const void* in, size_t length, void* out) {
    // A zero length keeps the current state, so callers may pass an empty middle part.
    if (!ok_ || length == 0) return ok_;
    int written = 0;
    // The length must fit the int that EVP_CipherUpdate takes, and with padding off exactly as
    // many bytes must come out as went in. Any failure sticks in ok_.
    ok_ = length <= 0x7FFFFFF0 &&
          EVP_CipherUpdate(ctx_.get(), static_cast<unsigned char*>(out), &written,
                           static_cast<const unsigned char*>(in), static_cast<int>(length)) == 1 &&
          static_cast<size_t>(written) == length;
    return ok_;
  }
  bool ok() const { return ok_; }

 private:
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx_;
  bool ok_ = false;
};

// Transforms `data` in place; false when the key length is wrong or the library fails.
bool EcbInPlace(const unsigned char* key, size_t key_length, bool encrypt, std::string& data) {
  if (AesFor(key_length) == nullptr || data.size() % 16 != 0) return false;
  EcbRun run(key, key_length, encrypt);
  return run.Update(data.data(), data.size(), data.data());
}

std::optional<std::string> Ecb(std::string_view key, std::string_view blocks, bool encrypt) {
  std::string data(blocks);
  if (!EcbInPlace(reinterpret_cast<const unsigned char*>(key.data()), key.size(), encrypt, data)) {
    return std::nullopt;
  }
  return data;
}

}  // namespace

bool IsExemptRequestType(int type) {
  switch (type) {
    case 0:
    case 1:
    case 2:
    case 10:
    case 16:
    case 17:
    case 20:
    case 21:
      return true;
    default:
      return false;
  }
}

std::optional<std::string> EcbEncipher(std::string_view key, std::string_view blocks) {
  return Ecb(key, blocks, /*encrypt=*/true);
}

std::optional<std::string> EcbDecipher(std::string_view key, std::string_view blocks) {
  return Ecb(key, blocks, /*encrypt=*/false);
}

Cipher::Cipher() = default;

Cipher::~Cipher() { OPENSSL_cleanse(key_.bytes.data(), key_.bytes.size()); }

bool Cipher::SetSessionKey(std::string_view key) {
  if (AesFor(key.size()) == nullptr) return false;
  std::lock_guard lock(key_mutex_);
  OPENSSL_cleanse(key_.bytes.data(), key_.bytes.size());
  // The whole 32-byte array is cleared first, so a shorter key never leaves bytes of a longer one
  // behind.
  std::memcpy(key_.bytes.data(), key.data(), key.size());
  key_.length = key.size();
  return true;
}

Cipher::Key Cipher::CopyKey() const {
  std::lock_guard lock(key_mutex_);
  return key_;
}

// The sealed layout puts the plaintext 4 bytes into the first block, so every later block holds
// plaintext from offset 12 + 16 k: whole blocks go straight between the caller's buffers and only
// the first and the last block are assembled on the side.
std::string Cipher::EncryptBuffer(std::string_view plain) const {
  if (plain.size() > kMaxSealablePlaintext) return {};
  // For example, 20 plaintext bytes seal to 32: the first block holds the length and 12 bytes, and
  // the last holds the remaining 8 bytes plus 8 zero bytes.
  std::string sealed(SealedLength(plain.size()), '\0');
  unsigned char first[16] = {};
  StoreLe32(first, static_cast<uint32_t>(plain.size()));
  const size_t head = std::min<size_t>(plain.size(), 12);
  if (head > 0) std::memcpy(first + 4, plain.data(), head);
  const size_t rest = plain.size() - head;
  // Only whole blocks of the remainder are enciphered straight from the caller's buffer; a partial
  // tail goes through the zero-filled `last`.
  const size_t whole = rest / 16 * 16;
  unsigned char last[16] = {};
  if (rest > whole) std::memcpy(last, plain.data() + head + whole, rest - whole);

  Key key = CopyKey();
  EcbRun run(key.bytes.data(), key.length, /*encrypt=*/true);
  // The context already holds what it needs from the key, so the local copy is wiped at once.
  OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
  // Results are not checked call by call; a failure sticks in the run and is caught by run.ok()
  // below.
  run.Update(first, 16, sealed.data());
  run.Update(plain.data() + head, whole, sealed.data() + 16);
  if (rest > whole) run.Update(last, 16, sealed.data() + 16 + whole);
  OPENSSL_cleanse(first, sizeof first);
  OPENSSL_cleanse(last, sizeof last);
  // A failure of the library (out of memory) must never let anything pass for cipher text.
  if (!run.ok()) return {};
  return sealed;
}

std::string Cipher::DecryptBuffer(std::string_view sealed) const {
  // Rejects input that cannot be whole blocks or that would exceed the run's int limit.
  if (sealed.empty() || sealed.size() % 16 != 0 || sealed.size() > 0x7FFFFFF0) return {};
  Key key = CopyKey();
  EcbRun run(key.bytes.data(), key.length, /*encrypt=*/false);
  OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
  unsigned char first[16];
  if (!run.Update(sealed.data(), 16, first)) return {};
  // Checked before the rest is deciphered: the result is the same, and garbage costs one block.
  const int32_t length = static_cast<int32_t>(LoadLe32(first));
  // The length must be non-negative and at most the sealed size minus the 4-byte prefix; 32 sealed
  // bytes allow up to 28.
  if (length < 0 || static_cast<size_t>(length) > sealed.size() - 4) return {};
  std::string plain(static_cast<size_t>(length), '\0');
  const size_t head = std::min<size_t>(plain.size(), 12);
  if (head > 0) std::memcpy(plain.data(), first + 4, head);
  const size_t rest = plain.size() - head;
  const size_t whole = rest / 16 * 16;
  // Middle blocks decrypt straight into the result. Only the tail block is decrypted on the side
  // and cut to the bytes still needed.
  run.Update(sealed.data() + 16, whole, plain.data() + head);
  if (rest > whole) {
    unsigned char last[16];
    run.Update(sealed.data() + 16 + whole, 16, last);
    std::memcpy(plain.data() + head + whole, last, rest - whole);
  }
  if (!run.ok()) return {};
  return plain;
}

std::optional<OutgoingRequest> Cipher::EncryptRequest(std::string_view record,
                                                      size_t reply_length) const {
  OutgoingRequest out;
  // A record of 16 bytes or fewer has no body, so it goes out unchanged, as exempt types do.
  if (record.size() <= kRequestHeaderSize ||
      IsExemptRequestType(static_cast<int16_t>(LoadLe16(record.data())))) {
    out.record = std::string(record);
    out.reply_length = reply_length;
    return out;
  }
  // For example, a 40-byte record has a 24-byte body, which seals to 32 bytes, giving a total of
  // 48.
  const size_t total = kRequestHeaderSize + SealedLength(record.size() - kRequestHeaderSize);
  if (total > kMaxRequestLength) return std::nullopt;
  std::string body = EncryptBuffer(record.substr(kRequestHeaderSize));
  // An empty result means sealing failed, since a sealed buffer is at least one block long.
  if (body.empty()) return std::nullopt;
  out.record.reserve(total);
  out.record.append(record.substr(0, kRequestHeaderSize));
  out.record.append(body);
  const int16_t type = static_cast<int16_t>(LoadLe16(record.data()));
  // The negated type marks the body as sealed for the receiving side, and the length field gives
  // the new total.
  StoreLe16(out.record.data(), static_cast<uint16_t>(-type));
  StoreLe16(out.record.data() + 2, static_cast<uint16_t>(total));
  // The reply comes back as one sealed buffer, so its expected size grows the same way: 10 bytes
  // become 16.
  out.reply_length = SealedLength(reply_length);
  out.enciphered = true;
  return out;
}

std::optional<std::string> Cipher::DecryptRequest(std::string_view record) const {
  if (record.size() < 2 || static_cast<int16_t>(LoadLe16(record.data())) >= 0) {
    return std::string(record);
  }
  if (record.size() <= kRequestHeaderSize) return std::nullopt;
  std::string body = DecryptBuffer(record.substr(kRequestHeaderSize));
  const size_t total = kRequestHeaderSize + body.size();
  // An empty result cannot be told from a failure, but no enciphered record has an empty body.
  if (body.empty() || total > kMaxRequestLength) return std::nullopt;
  std::string plain(record.substr(0, kRequestHeaderSize));
  plain.append(body);
  const int16_t type = static_cast<int16_t>(LoadLe16(record.data()));
  StoreLe16(plain.data(), static_cast<uint16_t>(-type));
  StoreLe16(plain.data() + 2, static_cast<uint16_t>(total));
  return plain;
}

}  // namespace vqr::wire

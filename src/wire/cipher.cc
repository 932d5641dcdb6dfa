#include "wire/cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "wire/little_endian.h"

namespace vqr::wire {
namespace {

constexpr size_t kRequestHeaderSize = 16;
constexpr size_t kMaxRequestLength = 0xFFFF;

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};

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

// Transforms `data` in place; false when the key length is wrong or the library fails.
bool EcbInPlace(const unsigned char* key, size_t key_length, bool encrypt, std::string& data) {
  const EVP_CIPHER* cipher = AesFor(key_length);
  if (cipher == nullptr || data.size() % 16 != 0 || data.size() > 0x7FFFFFF0) return false;
  if (data.empty()) return true;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  auto* bytes = reinterpret_cast<unsigned char*>(data.data());
  int out_length = 0;
  return ctx &&
         EVP_CipherInit_ex2(ctx.get(), cipher, key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(ctx.get(), 0) == 1 &&
         EVP_CipherUpdate(ctx.get(), bytes, &out_length, bytes, static_cast<int>(data.size())) ==
             1 &&
         static_cast<size_t>(out_length) == data.size();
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
  std::memcpy(key_.bytes.data(), key.data(), key.size());
  key_.length = key.size();
  return true;
}

void Cipher::Transform(bool encrypt, std::string& data) const {
  Key key;
  {
    std::lock_guard lock(key_mutex_);
    key = key_;
  }
  if (!EcbInPlace(key.bytes.data(), key.length, encrypt, data)) data.clear();
  OPENSSL_cleanse(key.bytes.data(), key.bytes.size());
}

std::string Cipher::EncryptBuffer(std::string_view plain) const {
  if (plain.size() > kMaxSealablePlaintext) return {};
  std::string sealed(SealedLength(plain.size()), '\0');
  StoreLe32(sealed.data(), static_cast<uint32_t>(plain.size()));
  if (!plain.empty()) std::memcpy(sealed.data() + 4, plain.data(), plain.size());
  Transform(/*encrypt=*/true, sealed);
  return sealed;
}

std::string Cipher::DecryptBuffer(std::string_view sealed) const {
  if (sealed.empty() || sealed.size() % 16 != 0 || sealed.size() > 0x7FFFFFF0) return {};
  std::string plain(sealed);
  Transform(/*encrypt=*/false, plain);
  if (plain.size() != sealed.size()) return {};
  const int32_t length = static_cast<int32_t>(LoadLe32(plain.data()));
  if (length < 0 || static_cast<size_t>(length) > plain.size() - 4) return {};
  plain.erase(0, 4);
  plain.resize(static_cast<size_t>(length));
  return plain;
}

std::optional<OutgoingRequest> Cipher::EncryptRequest(std::string_view record,
                                                      size_t reply_length) const {
  OutgoingRequest out;
  if (record.size() <= kRequestHeaderSize ||
      IsExemptRequestType(static_cast<int16_t>(LoadLe16(record.data())))) {
    out.record = std::string(record);
    out.reply_length = reply_length;
    return out;
  }
  const size_t total = kRequestHeaderSize + SealedLength(record.size() - kRequestHeaderSize);
  if (total > kMaxRequestLength) return std::nullopt;
  std::string body = EncryptBuffer(record.substr(kRequestHeaderSize));
  if (body.empty()) return std::nullopt;
  out.record.reserve(total);
  out.record.append(record.substr(0, kRequestHeaderSize));
  out.record.append(body);
  const int16_t type = static_cast<int16_t>(LoadLe16(record.data()));
  StoreLe16(out.record.data(), static_cast<uint16_t>(-type));
  StoreLe16(out.record.data() + 2, static_cast<uint16_t>(total));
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

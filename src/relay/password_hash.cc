/*
 * Stores a password as a 16-byte random salt and a SHA-256 digest of salt followed by password,
 * and checks a candidate by hashing it with the same salt.
 */
#include "relay/password_hash.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "relay/random_source.h"

namespace vqr::relay {
namespace {

std::string Digest(std::string_view salt, std::string_view password) {
  // Sized for any digest, then cut to the length written, 32 bytes for SHA-256; any failed step
  // returns an empty string.
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
            EVP_DigestUpdate(ctx, salt.data(), salt.size()) == 1 &&
            EVP_DigestUpdate(ctx, password.data(), password.size()) == 1 &&
            EVP_DigestFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()), &length) == 1;
  EVP_MD_CTX_free(ctx);
  if (!ok) return {};
  out.resize(length);
  return out;
}

}  // namespace

PasswordHash::PasswordHash(std::string_view password, const RandomSource& random) {
  if (password.empty()) return;
  salt_ = random.Bytes(16);
  digest_ = Digest(salt_, password);
}

bool PasswordHash::Matches(std::string_view password) const {
  if (digest_.empty()) return false;
  const std::string other = Digest(salt_, password);
  // A failed Digest gives an empty string, which the size check refuses.
  return other.size() == digest_.size() &&
         CRYPTO_memcmp(other.data(), digest_.data(), digest_.size()) == 0;
}

}  // namespace vqr::relay

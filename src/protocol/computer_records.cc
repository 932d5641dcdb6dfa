/*
 * Derives the hexadecimal access key of a computer from its password and builds and reads the
 * answers to registration (type 21) and polling (type 22). Both answers start from the success
 * head of their type and keep their own fields from offset 72 on. The decoders look at those
 * fields only after ReadSuccessAnswer has accepted the head.
 */
#include "protocol/computer_records.h"

#include <openssl/evp.h>

#include "protocol/record_fields.h"
#include "protocol/session_records.h"

namespace vqr::protocol {
namespace {

// The iteration count is part of the derivation: changing it changes every key, so keys already
// stored would no longer match the keys derived from the same passwords.
constexpr int kKeyIterations = 10'000;

}  // namespace

std::string AccessKey(uint32_t computer_id, std::string_view password) {
  // For computer 42 the salt is "vqr-computer 42", so one password gives a different key on each
  // computer.
  const std::string salt = "vqr-computer " + std::to_string(computer_id);
  // Half of kAccessKeyLength in bytes, since each byte becomes two hex digits: 15 bytes give 30
  // digits.
  unsigned char key[kAccessKeyLength / 2];
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        reinterpret_cast<const unsigned char*>(salt.data()),
                        static_cast<int>(salt.size()), kKeyIterations, EVP_sha256(), sizeof(key),
                        key) != 1) {
    return {};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char byte : key) {
    // The high nibble comes first: the byte 0xa7 gives "a7".
    out.push_back(kDigits[byte >> 4]);
    out.push_back(kDigits[byte & 15]);
  }
  return out;
}

std::string RegisterAnswer::Encode() const {
  std::string out = SuccessAnswer(kRegisterComputer);
  StoreU32(out, 72, token);
  return out;
}

// Only the success head is checked; the token is then read from offset 72.
std::optional<RegisterAnswer> RegisterAnswer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kRegisterComputer)) return std::nullopt;
  return RegisterAnswer{LoadU32(answer, 72)};
}

std::string ComputerOffer::Encode() const {
  std::string out = SuccessAnswer(kComputerPoll);
  StoreU32(out, 72, session_id);
  StoreText(out, 76, kPasswordSize, password);
  return out;
}

// The password is the text before its first zero within the kPasswordSize bytes at 76.
std::optional<ComputerOffer> ComputerOffer::Decode(std::string_view answer) {
  if (!ReadSuccessAnswer(answer, kComputerPoll)) return std::nullopt;
  return ComputerOffer{LoadU32(answer, 72), LoadText(answer, 76, kPasswordSize)};
}

}  // namespace vqr::protocol

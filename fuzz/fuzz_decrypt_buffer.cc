// The parsers of enciphered bytes from the relay and from peers: sealed buffers, enciphered request
// records, and the wrapped session key of the login reply. The first byte picks which.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/le_bytes.h"
#include "wire/cipher.h"
#include "wire/key_transport.h"

namespace {

using vqr::LoadLe16;

constexpr char kKey[] = "fuzzing-wire-key";

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vqr::wire::Cipher* cipher = [] {
    auto* c = new vqr::wire::Cipher();
    c->SetSessionKey(std::string_view(kKey, 16));
    return c;
  }();
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      const std::string plain = cipher->DecryptBuffer(input);
      Check(plain.empty() || plain.size() + 4 <= input.size());
      // What unseals seals again to the same first blocks: length field and plaintext.
      if (!plain.empty()) {
        const std::string again = cipher->EncryptBuffer(plain);
        Check(again.size() <= input.size());
        Check(cipher->DecryptBuffer(again) == plain);
      }
      break;
    }
    case 1: {
      const auto record = cipher->DecryptRequest(input);
      const int16_t type =
          input.size() >= 2 ? static_cast<int16_t>(LoadLe16(input.data())) : int16_t{0};
      if (input.size() < 2 || type >= 0) {
        Check(record && *record == input);  // plain records pass unchanged
      } else if (record) {
        // An unsealed record carries the type restored and its own length.
        Check(record->size() > 16 && record->size() <= 0xFFFF);
        Check(static_cast<int16_t>(LoadLe16(record->data())) == static_cast<int16_t>(-type));
        Check(LoadLe16(record->data() + 2) == record->size());
        Check(record->substr(4, 12) == input.substr(4, 12));
      }
      break;
    }
    default: {
      // A fixed key pair: n = 3181 x 3187, e = 10000019, d = 1002659.
      constexpr uint64_t kModulus = 3181ull * 3187ull;
      const std::string bytes = vqr::wire::UnwrapBytes(input, 1002659, kModulus);
      Check(bytes.empty() || bytes.size() * 4 == input.size());
      (void)vqr::wire::ParsePublicKeyBlock(input);
      break;
    }
  }
  return 0;
}

// A downloaded program and its signature as a download site sends them: the ELF header checks read
// only inside the file, and nothing but a valid signature by the key passes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "update/release_check.h"
#include "update/release_signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const vqr::update::Refusal file = vqr::update::CheckProgramFile(bytes);
  (void)vqr::update::MayStartElf(bytes);
  // The last 64 bytes stand for a signature; the key is a genuine one whose private half signed
  // nothing here.
  static const std::array<uint8_t, vqr::update::kPublicKeySize> key = [] {
    std::array<uint8_t, vqr::update::kPublicKeySize> raw{};
    const std::string seed(vqr::update::kPrivateKeySize, '\x5a');
    const std::optional<std::string> public_key = vqr::update::PublicKeyOf(seed);
    if (!public_key || public_key->size() != raw.size()) std::abort();
    std::memcpy(raw.data(), public_key->data(), raw.size());
    return raw;
  }();
  const size_t split = size >= 64 ? size - 64 : 0;
  const vqr::update::Refusal release = vqr::update::CheckRelease(
      bytes.substr(0, split), bytes.substr(split), "2.24", "velquor", key);
  if (release == vqr::update::Refusal::kNone) std::abort();
  if (file == vqr::update::Refusal::kNone && bytes.size() < 52) std::abort();
  return 0;
}

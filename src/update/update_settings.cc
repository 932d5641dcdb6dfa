/*
 * Builds the update section at compile time from three build macros and reads it back at run time.
 * MakeSection lays the macro values into a fixed 128-byte image: the decoded key at bytes 0–31,
 * the host text at 32 and the brand text at 96. The static_asserts reject bad macro values when
 * building. BuiltInUpdateSettings parses that section through ParseUpdateSection, which also
 * accepts section bytes from any other source.
 */
#include "update/update_settings.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#ifndef VQR_UPDATE_PUBLIC_KEY
// An empty key leaves the key bytes zero, which has_key reports as no key.
#define VQR_UPDATE_PUBLIC_KEY ""
#endif
#ifndef VQR_UPDATE_WEB_HOST
#define VQR_UPDATE_WEB_HOST "127.0.0.1"
#endif
#ifndef VQR_BRAND_FOLDER
#define VQR_BRAND_FOLDER "velquor"
#endif

namespace vqr::update {
namespace {

struct Section {
  uint8_t bytes[kUpdateSectionSize];
};

constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty is allowed; otherwise exactly 64 hexadecimal digits are needed.
constexpr bool ValidKeyText(std::string_view hex) {
  if (hex.empty()) return true;
  if (hex.size() != 2 * kPublicKeySize) return false;
  for (char c : hex) {
    if (HexValue(c) < 0) return false;
  }
  return true;
}

// Text fields stop one byte short of their size, so each keeps at least one zero byte: a host
// holds at most 63 characters, a brand at most 31. Bytes not written stay zero from Section s{}.
constexpr Section MakeSection(std::string_view key_hex, std::string_view host,
                              std::string_view brand) {
  Section s{};
  for (size_t i = 0; i < key_hex.size() / 2; ++i) {
    s.bytes[kUpdateKeyOffset + i] =
        static_cast<uint8_t>(HexValue(key_hex[2 * i]) * 16 + HexValue(key_hex[2 * i + 1]));
  }
  for (size_t i = 0; i < host.size() && i + 1 < kUpdateWebHostSize; ++i) {
    s.bytes[kUpdateWebHostOffset + i] = static_cast<uint8_t>(host[i]);
  }
  for (size_t i = 0; i < brand.size() && i + 1 < kUpdateBrandSize; ++i) {
    s.bytes[kUpdateBrandOffset + i] = static_cast<uint8_t>(brand[i]);
  }
  return s;
}

static_assert(ValidKeyText(VQR_UPDATE_PUBLIC_KEY),
              "VQR_UPDATE_PUBLIC_KEY must be empty or 64 hexadecimal digits");
static_assert(sizeof(VQR_UPDATE_WEB_HOST) <= kUpdateWebHostSize, "VQR_UPDATE_WEB_HOST too long");
// sizeof counts the terminating zero: more than 1 means at least one character, at most 32 means
// at most 31 characters.
static_assert(sizeof(VQR_BRAND_FOLDER) > 1 && sizeof(VQR_BRAND_FOLDER) <= kUpdateBrandSize,
              "VQR_BRAND_FOLDER must be 1 to 31 characters");

// gnu::used keeps the constant in the output even though code reads it only through
// BuiltInUpdateSettings.
[[gnu::section(".vqr_update"), gnu::used]] constexpr Section kSection =
    MakeSection(VQR_UPDATE_PUBLIC_KEY, VQR_UPDATE_WEB_HOST, VQR_BRAND_FOLDER);

// Stops at the first zero byte and reads at most size - 1 bytes, so a field with no zero byte is
// still cut to its limit.
std::string Text(const uint8_t* p, size_t size) {
  const char* text = reinterpret_cast<const char*>(p);
  return std::string(text, strnlen(text, size - 1));
}

}  // namespace

bool UpdateSettings::has_key() const {
  // Any non-zero byte counts as a key.
  return std::any_of(public_key.begin(), public_key.end(), [](uint8_t b) { return b != 0; });
}

UpdateSettings ParseUpdateSection(const uint8_t* bytes, size_t size) {
  UpdateSettings s;
  // Shorter input gives default settings: a zero key and empty host and brand.
  if (size < kUpdateSectionSize) return s;
  std::memcpy(s.public_key.data(), bytes + kUpdateKeyOffset, kPublicKeySize);
  s.web_host = Text(bytes + kUpdateWebHostOffset, kUpdateWebHostSize);
  s.brand_folder = Text(bytes + kUpdateBrandOffset, kUpdateBrandSize);
  return s;
}

UpdateSettings BuiltInUpdateSettings() {
  const uint8_t* p = kSection.bytes;
  // The section may have been rewritten in the file after the build.
  asm volatile("" : "+r"(p));
  return ParseUpdateSection(p, kUpdateSectionSize);
}

}  // namespace vqr::update

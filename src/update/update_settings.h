// What the version adjustment takes from the build: the product's public key that every release
// must be signed with, the product's web host that serves releases when no relay server list is in
// use, and the brand folder of the download path. They are kept in the program file's section
// `.vqr_update` (kUpdateSectionSize bytes: the raw Ed25519 public key at kUpdateKeyOffset, the web
// host and the brand folder as zero-padded texts), set by the CMake options VQR_UPDATE_PUBLIC_KEY
// (64 hexadecimal digits; empty: no key, every download is refused), VQR_UPDATE_WEB_HOST
// ("host[:port]", default this machine) and VQR_BRAND_FOLDER.
//
// Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vqr::update {

inline constexpr char kUpdateSection[] = ".vqr_update";
inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kUpdateKeyOffset = 0;
inline constexpr size_t kUpdateWebHostOffset = 32;
inline constexpr size_t kUpdateWebHostSize = 64;
inline constexpr size_t kUpdateBrandOffset = 96;
inline constexpr size_t kUpdateBrandSize = 32;
inline constexpr size_t kUpdateSectionSize = 128;

struct UpdateSettings {
  // All zero: no key was built in.
  std::array<uint8_t, kPublicKeySize> public_key{};
  std::string web_host;
  std::string brand_folder;

  bool has_key() const;
};

// The settings of this program file.
UpdateSettings BuiltInUpdateSettings();

// Reads the section's bytes (kUpdateSectionSize of them; shorter input gives empty fields).
UpdateSettings ParseUpdateSection(const uint8_t* bytes, size_t size);

}  // namespace vqr::update

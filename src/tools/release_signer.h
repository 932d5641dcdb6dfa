// What vqr-sign does: reads the version and update settings a program file carries in its sections
// (`.vqr_version`, `.vqr_update`), makes release key pairs and signs and verifies releases (see
// update/release_signature.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "update/update_settings.h"

namespace vqr::tools {

struct ReleaseFacts {
  std::string version;
  update::UpdateSettings update;
};

// The facts `program` carries, or nullopt with `error` saying why (not an ELF file, or a section
// is missing or of the wrong size).
std::optional<ReleaseFacts> ReadReleaseFacts(std::string_view program, std::string* error);

// A private key file's text: the key in hexadecimal and a line end.
std::string PrivateKeyText(std::string_view private_key);
// The key of a private key file's text (blanks and line ends around it are ignored); nullopt when
// it holds no key.
std::optional<std::string> ParsePrivateKeyText(std::string_view text);

}  // namespace vqr::tools

// The checks a downloaded program passes before it may run: an ELF executable for this machine's
// architecture whose headers lie inside the file, carrying a valid detached signature (see
// release_signature.h) by the product's key for the version and brand folder it was fetched as.
//
// Any thread.
#pragma once

#include <string_view>

#include "update/update_settings.h"

namespace vqr::update {

// Why a version adjustment did not start the new version.
enum class Refusal {
  kNone,
  kBadVersionText,     // the required version is not a plain version text
  kNoPublicKey,        // no product key was built in: nothing can be verified
  kNoDownload,         // the program could not be fetched
  kNotElf,             // it does not start with the ELF mark (an error page, say)
  kWrongArchitecture,  // an ELF file, but not an executable for this machine
  kShortFile,          // its headers reach past its end
  kNoSignature,        // the signature could not be fetched, or is not 64 bytes
  kBadSignature,       // the signature does not verify for these bytes, version and brand
  kWriteFailed,        // the program could not be written to its private folder
  kStartFailed,        // the new program could not be started
};

// English, for the transfer log.
std::string_view RefusalText(Refusal refusal);

// Whether the first bytes of a download (any number of them, also fewer than four) can still be
// the start of an ELF file.
bool MayStartElf(std::string_view received);

// The program file alone: kNone, kNotElf, kWrongArchitecture or kShortFile.
Refusal CheckProgramFile(std::string_view program);

// The program file and its signature, for `version` and `brand_folder`, against `public_key` (all
// zero: kNoPublicKey).
Refusal CheckRelease(std::string_view program, std::string_view signature, std::string_view version,
                     std::string_view brand_folder,
                     const std::array<uint8_t, kPublicKeySize>& public_key);

}  // namespace vqr::update

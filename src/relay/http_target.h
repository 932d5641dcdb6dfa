// Reading the targets of the relay's HTTP requests.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::relay {

// The request record carried by a "/req?" target: the text after "?" (percent escapes undone) is
// the Base64 of the record, ":" and a number. nullopt unless the target has that form and the
// Base64 decodes without error.
std::optional<std::string> RecordFromTarget(std::string_view target);

// The path part of a target (before any "?").
std::string_view TargetPath(std::string_view target);

// The file for "/download/<version>/<brand>/vqr_k" (the program) or ".../vqr_k.sig" (its detached
// signature) under `data`/download. Version and brand are 1
// to 64 characters of letters, digits, ".", "-" and "_", and neither is "." or "..". nullopt for
// any other target.
std::optional<std::filesystem::path> DownloadFile(const std::filesystem::path& data,
                                                  std::string_view target);

}  // namespace vqr::relay

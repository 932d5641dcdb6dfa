// Rewrites the bytes of one named section in a copy of a program file, as the build would have
// written them: a test makes a program of another version, or one that trusts its own key pair and
// download host, without a second build.
#pragma once

#include <string>
#include <string_view>

namespace vqr::e2e {

// Replaces the section `name` of `program` with `bytes` (which must be exactly its size). False
// when `program` is not an ELF file or has no such section of that size.
bool RewriteSection(std::string& program, std::string_view name, std::string_view bytes);

std::string ReadFileBytes(const std::string& path);
// Writes `bytes` to `path` with `mode`; false on failure.
bool WriteFileBytes(const std::string& path, const std::string& bytes, unsigned mode);

}  // namespace vqr::e2e

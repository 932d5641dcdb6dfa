// The version of this program ("2.23"). It is set when the program is built (the CMake option
// VQR_PROGRAM_VERSION) and kept in a section of its own in the program file, `.vqr_version`, as a
// zero-padded text of kProgramVersionFieldSize bytes, so that tools can read it from a program file
// without running it. The program reads it through an opaque pointer, so that no copy of the text
// is folded into the code.
//
// Any thread, also from a signal handler.
#pragma once

#include <cstddef>
#include <string_view>

namespace vqr::app {

inline constexpr size_t kProgramVersionFieldSize = 32;
inline constexpr char kProgramVersionSection[] = ".vqr_version";

// At most kProgramVersionFieldSize - 1 characters, never empty in a program built by CMake.
std::string_view ProgramVersion();

}  // namespace vqr::app

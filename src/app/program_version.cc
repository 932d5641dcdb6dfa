/*
 * Builds the version text at compile time into a fixed-size, zero-padded field, keeps it in its
 * own section, and reads it back through a pointer the optimizer cannot see through.
 */
#include "app/program_version.h"

#include <cstring>

#ifndef VQR_PROGRAM_VERSION
#define VQR_PROGRAM_VERSION "2.23"
#endif

namespace vqr::app {
namespace {

struct VersionField {
  char text[kProgramVersionFieldSize];
};

constexpr VersionField MakeField(std::string_view version) {
  VersionField field{};
  // Copying stops at one byte short of the field, so a terminating zero always remains.
  for (size_t i = 0; i < version.size() && i + 1 < kProgramVersionFieldSize; ++i) {
    field.text[i] = version[i];
  }
  return field;
}

static_assert(sizeof(VQR_PROGRAM_VERSION) > 1 &&
                  sizeof(VQR_PROGRAM_VERSION) <= kProgramVersionFieldSize,
              "VQR_PROGRAM_VERSION must be 1 to 31 characters");

[[gnu::section(".vqr_version"), gnu::used]] constexpr VersionField kVersionField =
    MakeField(VQR_PROGRAM_VERSION);

}  // namespace

std::string_view ProgramVersion() {
  const char* p = kVersionField.text;
  // The field may have been rewritten in the file after the build.
  asm volatile("" : "+r"(p));
  // The bound keeps the read inside the field even if the rewritten bytes lack a zero.
  return std::string_view(p, strnlen(p, kProgramVersionFieldSize - 1));
}

}  // namespace vqr::app

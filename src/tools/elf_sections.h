// Reads the section table of an ELF file (32- or 64-bit, little-endian) held in memory, so that
// branding can find the items stored in their own sections of a program file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::tools {

struct ElfSection {
  std::string name;
  uint64_t offset = 0;  // in the file
  uint64_t size = 0;
  bool has_bytes = true;  // false for sections that take no room in the file (.bss)
};

// Every section of `file`, each checked to lie inside the file. nullopt when `file` is no ELF file
// this reader understands or its table is damaged; `error` then says why.
std::optional<std::vector<ElfSection>> ReadElfSections(std::string_view file, std::string* error);

}  // namespace vqr::tools

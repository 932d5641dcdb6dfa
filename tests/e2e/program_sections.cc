/*
 * RewriteSection looks up the sections of a file already held in memory and overwrites one of them
 * in place. The file offset comes from the ELF reader. The changed bytes are then written out with
 * WriteFileBytes, which also sets the file mode.
 */
#include "program_sections.h"

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/elf_sections.h"

namespace vqr::e2e {

bool RewriteSection(std::string& program, std::string_view name, std::string_view bytes) {
  std::string error;
  auto sections = tools::ReadElfSections(program, &error);
  if (!sections) return false;
  for (const tools::ElfSection& s : *sections) {
    // Only the first section with this name, real file bytes and exactly the new size is
    // overwritten. A size mismatch never resizes the program.
    if (s.name != name || !s.has_bytes || s.size != bytes.size()) continue;
    std::memcpy(program.data() + s.offset, bytes.data(), bytes.size());
    return true;
  }
  return false;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool WriteFileBytes(const std::string& path, const std::string& bytes, unsigned mode) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  // The stream's scope has closed, so the bytes are flushed before the mode is set.
  return chmod(path.c_str(), mode) == 0;
}

}  // namespace vqr::e2e

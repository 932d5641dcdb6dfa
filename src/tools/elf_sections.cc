/*
 * Parses the header and section table of a 32- or 64-bit little-endian ELF image held in memory
 * and returns each section's name, file offset, size and whether it occupies file bytes. Every
 * read goes through Reader, which only checks bounds when asked, so each offset is tested with Has
 * before it is read. The header yields the table's position, entry size, section count and
 * name-table index. The extended values are taken from entry 0 when the header's fields overflow.
 * Each entry is then resolved against the name table and bounds-checked.
 */
#include "tools/elf_sections.h"

namespace vqr::tools {
namespace {

// The section type whose sections take no room in the file.
constexpr uint32_t kNoBits = 8;              // SHT_NOBITS
constexpr uint16_t kExtendedIndex = 0xFFFF;  // SHN_XINDEX

// Little-endian reads that fail instead of reading past the end.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Has(uint64_t at, uint64_t size) const {
    // Written as a subtraction so that `at + size` cannot overflow: at 10 with size UINT64_MAX
    // fails instead of wrapping round.
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  // Assembles `size` bytes little-endian, with no bounds check: bytes 0x34 0x12 give 0x1234.
  // Callers must check Has first.
  uint64_t Get(uint64_t at, int size) const {
    uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
      value = value << 8 | static_cast<unsigned char>(bytes_[at + static_cast<uint64_t>(i)]);
    }
    return value;
  }

 private:
  std::string_view bytes_;
};

// Where the fields are in the two classes of ELF file.
struct Layout {
  uint64_t shoff_at;
  int address_size;
  uint64_t shnum_at;
  uint64_t shstrndx_at;
  uint64_t entry_size;
  uint64_t offset_at;  // within a section header
  uint64_t size_at;
  uint64_t link_at;
};
constexpr Layout kElf32 = {0x20, 4, 0x30, 0x32, 40, 16, 20, 24};
constexpr Layout kElf64 = {0x28, 8, 0x3C, 0x3E, 64, 24, 32, 40};

}  // namespace

std::optional<std::vector<ElfSection>> ReadElfSections(std::string_view file, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<std::vector<ElfSection>> {
    if (error) *error = why;
    return std::nullopt;
  };
  Reader r(file);
  // 0x40 bytes cover the larger, 64-bit file header, so every header field read below lies inside
  // the file.
  if (file.size() < 0x40 || file.substr(0, 4) !=
                                "\x7F"
                                "ELF")
    return fail("not an ELF file");
  // Byte 5 is the data encoding and byte 4 the class; only 1 (little-endian) and classes 1 or 2
  // are read.
  if (file[5] != 1) return fail("not a little-endian ELF file");
  if (file[4] != 1 && file[4] != 2) return fail("unknown ELF class");
  const Layout& l = file[4] == 2 ? kElf64 : kElf32;

  const uint64_t table = r.Get(l.shoff_at, l.address_size);
  if (table == 0) return fail("the file has no section table");
  // The section header size follows the table offset after flags, header size, program header size
  // and program header count, 10 bytes in all.
  if (r.Get(l.shoff_at + l.address_size + 10, 2) != l.entry_size) {
    return fail("unexpected section header size");
  }
  // Entry 0 must exist, because the extended count and name index may be read from it.
  if (!r.Has(table, l.entry_size)) return fail("the section table lies outside the file");
  uint64_t count = r.Get(l.shnum_at, 2);
  // A count of zero in the header means the real count is in section 0's size field.
  if (count == 0) count = r.Get(table + l.size_at, l.address_size);  // many sections
  uint64_t names_index = r.Get(l.shstrndx_at, 2);
  if (names_index == kExtendedIndex) names_index = r.Get(table + l.link_at, 4);
  // Dividing rather than multiplying keeps a huge count from overflowing; `table` lies inside the
  // file, so the subtraction cannot wrap.
  if (count > (file.size() - table) / l.entry_size) {
    return fail("the section table lies outside the file");
  }
  // Makes sure the name-table index falls inside the checked table.
  if (names_index >= count) return fail("the section names are missing");

  auto header = [&](uint64_t i) { return table + i * l.entry_size; };
  const uint64_t names_at = r.Get(header(names_index) + l.offset_at, l.address_size);
  const uint64_t names_size = r.Get(header(names_index) + l.size_at, l.address_size);
  if (!r.Has(names_at, names_size)) return fail("the section names lie outside the file");
  const std::string_view names = file.substr(names_at, names_size);

  std::vector<ElfSection> sections;
  for (uint64_t i = 0; i < count; ++i) {
    ElfSection s;
    const uint64_t name_at = r.Get(header(i), 4);
    if (name_at >= names.size()) return fail("a section name lies outside the name table");
    // Names must end in a NUL inside the name table; a name running to its end is refused.
    const size_t end = names.find('\0', name_at);
    if (end == std::string_view::npos) return fail("a section name is not terminated");
    s.name = std::string(names.substr(name_at, end - name_at));
    // The section type sits 4 bytes into each header, right after the name offset.
    s.has_bytes = r.Get(header(i) + 4, 4) != kNoBits;
    s.offset = r.Get(header(i) + l.offset_at, l.address_size);
    s.size = r.Get(header(i) + l.size_at, l.address_size);
    // Offsets of NOBITS sections are not checked, since they have no bytes to read.
    if (s.has_bytes && !r.Has(s.offset, s.size)) {
      return fail("section " + s.name + " lies outside the file");
    }
    sections.push_back(std::move(s));
  }
  return sections;
}

}  // namespace vqr::tools

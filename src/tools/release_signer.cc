/*
 * Reads what a program file carries in two named ELF sections, and converts private keys to and
 * from their text form. ReadReleaseFacts requires both sections at exactly their expected sizes.
 * It takes the version as the text before the first NUL of its fixed field and parses the update
 * section's bytes. A missing or wrongly sized section or an empty version sets error and returns
 * nullopt.
 */
#include "tools/release_signer.h"

#include "app/program_version.h"
#include "tools/elf_sections.h"
#include "update/release_signature.h"

namespace vqr::tools {
namespace {

const ElfSection* Find(const std::vector<ElfSection>& sections, std::string_view name) {
  for (const ElfSection& s : sections) {
    // Only a section marked as having bytes counts; a section of the same name without them is
    // skipped.
    if (s.name == name && s.has_bytes) return &s;
  }
  return nullptr;
}

}  // namespace

std::optional<ReleaseFacts> ReadReleaseFacts(std::string_view program, std::string* error) {
  std::optional<std::vector<ElfSection>> sections = ReadElfSections(program, error);
  if (!sections) return std::nullopt;
  const ElfSection* version = Find(*sections, app::kProgramVersionSection);
  const ElfSection* update = Find(*sections, update::kUpdateSection);
  if (version == nullptr || version->size != app::kProgramVersionFieldSize) {
    *error = "the program carries no version section";
    return std::nullopt;
  }
  if (update == nullptr || update->size != update::kUpdateSectionSize) {
    *error = "the program carries no update section";
    return std::nullopt;
  }
  ReleaseFacts facts;
  const std::string_view field = program.substr(version->offset, version->size);
  // A field with no NUL is taken whole.
  facts.version = std::string(field.substr(0, field.find('\0')));
  facts.update = update::ParseUpdateSection(
      reinterpret_cast<const uint8_t*>(program.data() + update->offset), update->size);
  if (facts.version.empty()) {
    *error = "the program's version is empty";
    return std::nullopt;
  }
  return facts;
}

std::string PrivateKeyText(std::string_view private_key) {
  return update::ToHex(private_key) + "\n";
}

std::optional<std::string> ParsePrivateKeyText(std::string_view text) {
  // All-blank text holds no key; otherwise the blanks at both ends are cut before the hexadecimal
  // is decoded.
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
  std::optional<std::string> key = update::FromHex(text);
  // The decoded key must be exactly kPrivateKeySize bytes.
  if (!key || key->size() != update::kPrivateKeySize) return std::nullopt;
  return key;
}

}  // namespace vqr::tools

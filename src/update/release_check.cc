/*
 * Decides whether downloaded bytes may be run. MayStartElf lets a transfer stop early, and
 * CheckProgramFile reads the ELF identity and header fields for this build's class and machine. It
 * also checks that the header tables fit in the file. CheckRelease adds the key and signature
 * checks, and the first failing check gives the refusal.
 */
#include "update/release_check.h"

#include <elf.h>

#include <algorithm>
#include <cstdint>

#include "app/le_bytes.h"
#include "update/release_signature.h"

namespace vqr::update {
namespace {

// The explicit length makes the view hold exactly the four mark bytes.
constexpr std::string_view kElfMark(
    "\x7f"
    "ELF",
    4);

// The ELF class and machine of programs built for this computer.
#if defined(__x86_64__)
constexpr int kClass = ELFCLASS64;
constexpr int kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr int kClass = ELFCLASS64;
constexpr int kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr int kClass = ELFCLASS32;
constexpr int kMachine = EM_386;
#elif defined(__arm__)
constexpr int kClass = ELFCLASS32;
constexpr int kMachine = EM_ARM;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr int kClass = ELFCLASS64;
constexpr int kMachine = EM_RISCV;
#else
#error "unknown machine: add its ELF class and machine"
#endif
// Only little-endian files are accepted below, and they match this build only on a little-endian
// host.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the ELF checks read little-endian files");

// Whether `count` entries of `entry_size` bytes at `offset` lie inside a file of `size` bytes.
bool TableInside(uint64_t offset, uint64_t entry_size, uint64_t count, uint64_t size) {
  // An empty table fits anywhere, even with an offset past the end.
  if (count == 0) return true;
  if (offset > size || entry_size > size) return false;
  // Dividing the remaining room avoids overflowing count times entry size: size 1000, offset 64,
  // 56-byte entries gives (1000-64)/56 = 16 entries at most. A zero entry size counts as 1.
  return count <= (size - offset) / std::max<uint64_t>(entry_size, 1);
}

}  // namespace

std::string_view RefusalText(Refusal refusal) {
  switch (refusal) {
    case Refusal::kNone:
      return "none";
    case Refusal::kBadVersionText:
      return "the required version is not a plain version text";
    case Refusal::kNoPublicKey:
      return "no release key is built into this program";
    case Refusal::kNoDownload:
      return "the program could not be downloaded";
    case Refusal::kNotElf:
      return "the download is not a program file (no ELF mark)";
    case Refusal::kWrongArchitecture:
      return "the download is not an executable for this machine";
    case Refusal::kShortFile:
      return "the download is shorter than its headers say";
    case Refusal::kNoSignature:
      return "no signature could be downloaded";
    case Refusal::kBadSignature:
      return "the signature does not match the program, version and brand";
    case Refusal::kWriteFailed:
      return "the program could not be written";
    case Refusal::kStartFailed:
      return "the new program could not be started";
  }
  return "unknown";
}

bool MayStartElf(std::string_view received) {
  const size_t n = std::min(received.size(), kElfMark.size());
  // Only as many bytes as have arrived are compared: two bytes equal to the mark's first two may
  // still start ELF, while "<h" cannot.
  return received.substr(0, n) == kElfMark.substr(0, n);
}

Refusal CheckProgramFile(std::string_view program) {
  if (program.size() < kElfMark.size() || !program.starts_with(kElfMark)) return Refusal::kNotElf;
  const uint64_t size = program.size();
  const bool wide = kClass == ELFCLASS64;
  const size_t header = wide ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  // The whole identity block must be present before its class, data and version bytes are read.
  if (size < EI_NIDENT) return Refusal::kShortFile;
  if (static_cast<uint8_t>(program[EI_CLASS]) != kClass ||
      static_cast<uint8_t>(program[EI_DATA]) != ELFDATA2LSB ||
      static_cast<uint8_t>(program[EI_VERSION]) != EV_CURRENT) {
    return Refusal::kWrongArchitecture;
  }
  if (size < header) return Refusal::kShortFile;
  // Offsets 16 and 18 hold the type and machine in both classes.
  const uint16_t type = LoadU16(program, 16);
  const uint16_t machine = LoadU16(program, 18);
  if ((type != ET_EXEC && type != ET_DYN) || machine != kMachine) {
    return Refusal::kWrongArchitecture;
  }
  uint64_t ph_offset, sh_offset;
  uint16_t ph_size, ph_count, sh_size, sh_count;
  // Header field offsets differ by class because 64-bit file offsets take 8 bytes and 32-bit ones
  // take 4.
  if (wide) {
    ph_offset = LoadU64(program, 32);
    sh_offset = LoadU64(program, 40);
    ph_size = LoadU16(program, 54);
    ph_count = LoadU16(program, 56);
    sh_size = LoadU16(program, 58);
    sh_count = LoadU16(program, 60);
  } else {
    ph_offset = LoadU32(program, 28);
    sh_offset = LoadU32(program, 32);
    ph_size = LoadU16(program, 42);
    ph_count = LoadU16(program, 44);
    sh_size = LoadU16(program, 46);
    sh_count = LoadU16(program, 48);
  }
  if (ph_count == 0) return Refusal::kWrongArchitecture;  // nothing to load: no program
  if (!TableInside(ph_offset, ph_size, ph_count, size) ||
      !TableInside(sh_offset, sh_size, sh_count, size)) {
    return Refusal::kShortFile;
  }
  return Refusal::kNone;
}

Refusal CheckRelease(std::string_view program, std::string_view signature, std::string_view version,
                     std::string_view brand_folder,
                     const std::array<uint8_t, kPublicKeySize>& public_key) {
  // An all-zero key means none was built in; checking it first tells this apart from a bad
  // download.
  if (std::all_of(public_key.begin(), public_key.end(), [](uint8_t b) { return b == 0; })) {
    return Refusal::kNoPublicKey;
  }
  if (const Refusal file = CheckProgramFile(program); file != Refusal::kNone) return file;
  // A signature of any other length counts as missing rather than as bad.
  if (signature.size() != kSignatureSize) return Refusal::kNoSignature;
  const std::string_view key(reinterpret_cast<const char*>(public_key.data()), public_key.size());
  // The signature covers the version and brand folder too, so a valid program fetched under
  // another version or brand fails here.
  if (!VerifyRelease(key, signature, program, version, brand_folder)) {
    return Refusal::kBadSignature;
  }
  return Refusal::kNone;
}

}  // namespace vqr::update

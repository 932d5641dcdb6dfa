/*
 * Writes the process section of the transfer log. SharedObjectVersion takes a version from a
 * shared object's file name and parses up to four dot-separated numbers, each capped at 65535.
 * ProcessDump calls it for each module and pads the result so that paths line up.
 */
#include "app/process_dump.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vqr::app {
namespace {

// Non-empty, digits and dots only, and no leading, trailing or doubled dot, so every part has at
// least one digit.
bool IsVersion(std::string_view s) {
  if (s.empty() || s.front() == '.' || s.back() == '.') return false;
  for (char c : s) {
    if (c != '.' && (c < '0' || c > '9')) return false;
  }
  return s.find("..") == std::string_view::npos;
}

// Pads only below ten: 4 gives "04", while 31 and 123 stay as they are.
std::string TwoDigits(uint64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

}  // namespace

std::string SharedObjectVersion(std::string_view path) {
  // With no slash, npos + 1 wraps to 0 and the whole path is the name.
  std::string_view name = path.substr(path.rfind('/') + 1);
  std::string_view digits;
  if (size_t so = name.rfind(".so.");
      so != std::string_view::npos && IsVersion(name.substr(so + 4))) {
    digits = name.substr(so + 4);  // libname.so.1.2.3
  } else if (name.size() > 3 && name.substr(name.size() - 3) == ".so") {
    std::string_view stem = name.substr(0, name.size() - 3);
    size_t dash = stem.rfind('-');
    if (dash != std::string_view::npos && IsVersion(stem.substr(dash + 1))) {
      digits = stem.substr(dash + 1);  // libname-1.2.so
    }
  }
  if (digits.empty()) return {};
  std::array<uint64_t, 4> part = {0, 0, 0, 0};
  size_t index = 0;
  for (char c : digits) {
    if (c == '.') {
      // A fifth part and any after it are dropped.
      if (++index == part.size()) break;
      continue;
    }
    // "123456" climbs through 12345 and is then capped at 65535.
    part[index] = std::min<uint64_t>(part[index] * 10 + static_cast<uint64_t>(c - '0'), 0xFFFF);
  }
  std::string version = std::to_string(part[0]) + "." + TwoDigits(part[1]) + ".";
  // "6.4.2" gives {6, 4, 2, 0}, so "6.04." plus "02.0". Plain "6" stops at "6.00.".
  if (part[2] != 0 || part[3] != 0) version += TwoDigits(part[2]) + "." + std::to_string(part[3]);
  return version;
}

std::vector<std::string> ProcessDump(const std::vector<platform::ProcessEntry>& processes) {
  std::vector<std::string> lines;
  lines.push_back("\r\n\r\nPROCESS INFO\r\n============");
  for (const platform::ProcessEntry& p : processes) {
    lines.push_back(p.program_path);
    for (const std::string& module : p.modules) {
      std::string version = SharedObjectVersion(module);
      // A version of 16 or more characters is left whole, so its path does not line up.
      if (version.size() < 16) version.resize(16, ' ');
      lines.push_back("    " + version + module);
    }
    lines.push_back(std::string(28, '-'));
  }
  return lines;
}

}  // namespace vqr::app

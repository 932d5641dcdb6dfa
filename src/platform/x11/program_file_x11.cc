/*
 * Reads the /proc/PID/exe link and returns its last path component, with the kernel's deleted mark
 * removed.
 */
#include "platform/x11/program_file_x11.h"

#include <unistd.h>

#include <array>

namespace vqr::platform {

std::string ProgramFileName(int32_t pid) {
  if (pid <= 0) return "";
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  std::array<char, 4096> path;
  const ssize_t n = readlink(link.c_str(), path.data(), path.size());
  // readlink adds no terminator, and a result that fills the whole buffer may be cut short, so
  // that case counts as failure.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return "";
  std::string file(path.data(), static_cast<size_t>(n));
  // A program file replaced while it runs is reported with this mark.
  constexpr std::string_view kDeleted = " (deleted)";
  if (file.ends_with(kDeleted)) file.resize(file.size() - kDeleted.size());
  const size_t slash = file.rfind('/');
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

}  // namespace vqr::platform

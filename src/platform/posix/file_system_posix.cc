/*
 * Implements FileSystem with stat, unlink and binary file streams; CopyFile combines ReadFile and
 * WriteFile with a rename.
 */
#include "platform/posix/file_system_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace vqr::platform {

bool FileSystemPosix::Exists(const std::string& path) const {
  struct stat st;
  // An empty path counts as absent without calling stat.
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool FileSystemPosix::IsDirectory(const std::string& path) const {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> FileSystemPosix::ReadFile(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  // Only a read error fails; an empty file gives an empty string.
  if (in.bad()) return std::nullopt;
  return out.str();
}

bool FileSystemPosix::WriteFile(const std::string& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Closing before the check makes a failed flush of buffered data count as failure.
  out.close();
  return !out.fail();
}

bool FileSystemPosix::CopyFile(const std::string& from, const std::string& to) {
  std::optional<std::string> data = ReadFile(from);
  if (!data) return false;
  struct stat st;
  if (stat(from.c_str(), &st) != 0) return false;
  // Write beside the target and rename, so a running copy of the target is never half-written.
  std::string tmp = to + ".vqr-new";
  if (!WriteFile(tmp, *data)) {
    std::remove(tmp.c_str());
    return false;
  }
  // The mask keeps the permission, setuid, setgid and sticky bits, so mode 0100755 becomes 0755.
  chmod(tmp.c_str(), st.st_mode & 07777);
  if (std::rename(tmp.c_str(), to.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool FileSystemPosix::RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

}  // namespace vqr::platform

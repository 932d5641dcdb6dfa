// File operations on the local file system. Paths are UTF-8 (or the locale's bytes) as given.
//
// Threads: any thread, also at once; each call is one operation of its own and blocks its caller
// for the file system's time. Two writers of one path in parallel leave one of the two contents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::platform {

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual bool Exists(const std::string& path) const = 0;
  virtual bool IsDirectory(const std::string& path) const = 0;
  // Whole-file read; nullopt when the file cannot be read.
  virtual std::optional<std::string> ReadFile(const std::string& path) const = 0;
  // Creates or truncates `path` and writes `data`. Returns false on any failure.
  virtual bool WriteFile(const std::string& path, std::string_view data) = 0;
  // Copies `from` over `to`, keeping the executable bits. Returns false on any failure.
  virtual bool CopyFile(const std::string& from, const std::string& to) = 0;
  virtual bool RemoveFile(const std::string& path) = 0;
};

}  // namespace vqr::platform

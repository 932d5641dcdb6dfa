/*
 * Declares the FileSystem that works on the local disk through POSIX calls; CopyFile writes a
 * temporary file beside the target and renames it into place.
 */
#pragma once

#include "platform/file_system.h"

namespace vqr::platform {

class FileSystemPosix : public FileSystem {
 public:
  bool Exists(const std::string& path) const override;
  bool IsDirectory(const std::string& path) const override;
  std::optional<std::string> ReadFile(const std::string& path) const override;
  bool WriteFile(const std::string& path, std::string_view data) override;
  bool CopyFile(const std::string& from, const std::string& to) override;
  bool RemoveFile(const std::string& path) override;
};

}  // namespace vqr::platform

// A temporary folder for file transfer tests, removed with everything in it at the end.
#pragma once

#include <cstdint>
#include <string>

namespace vqr::filetransfer::testing {

class TempTree {
 public:
  TempTree();
  ~TempTree();
  // The folder, ending with "/".
  const std::string& path() const { return path_; }
  // Writes `data` to path() + relative, creating the folders on the way; returns the full path.
  std::string Write(const std::string& relative, const std::string& data) const;
  std::string Folder(const std::string& relative) const;
  // The content of a file; "<missing>" when it cannot be read.
  static std::string Read(const std::string& full);

 private:
  std::string path_;
};

// `n` bytes of a fixed pseudo-random sequence (seed printed by nobody: it is fixed).
std::string RandomBytes(size_t n, uint32_t seed);

}  // namespace vqr::filetransfer::testing

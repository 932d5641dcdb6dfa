/*
 * Creates a uniquely named folder under the system temporary directory with mkdtemp, writes and
 * reads test files beneath it, and removes the whole tree in the destructor. RandomBytes gives
 * repeatable content for a given seed.
 */
#include "filetransfer/testing/temp_tree.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace vqr::filetransfer::testing {

TempTree::TempTree() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/vqr_ft_XXXXXX";
  // mkdtemp replaces the XXXXXX in place, so `pattern` then holds the created folder's name.
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern + "/";
}

TempTree::~TempTree() {
  std::error_code ec;
  // The error_code overload keeps removal failures from throwing in the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::string TempTree::Write(const std::string& relative, const std::string& data) const {
  const std::string full = path_ + relative;
  std::filesystem::create_directories(std::filesystem::path(full).parent_path());
  std::ofstream(full, std::ios::binary) << data;
  return full;
}

std::string TempTree::Folder(const std::string& relative) const {
  const std::string full = path_ + relative;
  std::filesystem::create_directories(full);
  return full.back() == '/' ? full : full + "/";
}

std::string TempTree::Read(const std::string& full) {
  std::ifstream in(full, std::ios::binary);
  if (!in) return "<missing>";
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  // Each byte is the low 8 bits of one generator output, so equal seeds give equal strings.
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

}  // namespace vqr::filetransfer::testing

/*
 * Lists processes by scanning the numeric entries under proc_root_, reading each one's program
 * path from its exe link and its shared libraries from its maps file. Entries are sorted by pid
 * because readdir order is unspecified.
 */
#include "platform/posix/process_list_posix.h"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>

namespace vqr::platform {
namespace {

bool IsNumber(const char* s) {
  if (!*s) return false;
  for (; *s; ++s) {
    if (*s < '0' || *s > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<ProcessEntry> ProcessListPosix::List() const {
  std::vector<ProcessEntry> out;
  DIR* dir = opendir(proc_root_.c_str());
  if (!dir) return out;
  while (dirent* e = readdir(dir)) {
    if (!IsNumber(e->d_name)) continue;
    std::string base = proc_root_ + "/" + e->d_name;
    char buf[PATH_MAX];
    ssize_t n = readlink((base + "/exe").c_str(), buf, sizeof(buf) - 1);
    if (n <= 0) continue;  // kernel thread, or not ours to inspect
    ProcessEntry entry;
    entry.pid = std::atoi(e->d_name);
    // readlink adds no terminating zero, so exactly n bytes are taken.
    entry.program_path.assign(buf, static_cast<size_t>(n));
    std::ifstream maps(base + "/maps");
    std::set<std::string> seen{entry.program_path};
    std::string line;
    while (std::getline(maps, line)) {
      // A maps path starts at the line's first slash; only paths containing .so count, and seen,
      // seeded with the program path, keeps each path once in first-seen order.
      size_t slash = line.find('/');
      if (slash == std::string::npos) continue;
      std::string path = line.substr(slash);
      if (path.find(".so") == std::string::npos) continue;
      if (seen.insert(path).second) entry.modules.push_back(path);
    }
    out.push_back(std::move(entry));
  }
  closedir(dir);
  std::sort(out.begin(), out.end(),
            [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
  return out;
}

}  // namespace vqr::platform

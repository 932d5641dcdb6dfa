// The running processes and the shared objects each has mapped.
//
// Threads: any thread, also at once. List reads /proc for every process and may take a while:
// not on the Qt thread.
#pragma once

#include <string>
#include <vector>

namespace vqr::platform {

struct ProcessEntry {
  int pid = 0;
  std::string program_path;          // the process's executable
  std::vector<std::string> modules;  // mapped shared objects, in mapping order, without duplicates
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  // Every process this user may inspect; processes that cannot be read are left out.
  virtual std::vector<ProcessEntry> List() const = 0;
};

}  // namespace vqr::platform

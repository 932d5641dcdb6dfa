#pragma once

#include "platform/process_list.h"

namespace vqr::platform {

// Reads /proc/<pid>/exe and /proc/<pid>/maps. `proc_root` is "/proc" except in tests.
class ProcessListPosix : public ProcessList {
 public:
  explicit ProcessListPosix(std::string proc_root = "/proc") : proc_root_(std::move(proc_root)) {}
  std::vector<ProcessEntry> List() const override;

 private:
  std::string proc_root_;
};

}  // namespace vqr::platform

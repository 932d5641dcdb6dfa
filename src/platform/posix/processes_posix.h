/*
 * Declares the POSIX implementation of the Processes interface, overriding every one of its
 * process operations, including starting children with private arguments.
 */
#pragma once

#include "platform/processes.h"

namespace vqr::platform {

class ProcessesPosix : public Processes {
 public:
  int CurrentProcessId() const override;
  std::string ExecutablePath() const override;
  int Start(const std::vector<std::string>& argv,
            const std::vector<std::string>& private_args) override;
  int Run(const std::vector<std::string>& argv) override;
  bool WaitForExit(int pid) override;
};

}  // namespace vqr::platform

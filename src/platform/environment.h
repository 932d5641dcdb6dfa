// Environment variables of this process.
//
// Threads: Get may be called from any thread, also at once. Unset changes the process's
// environment, which the C library does not guard: call it only while no other thread reads the
// environment (Get, starting a process, libcurl's proxy lookup), as the program does once at
// start-up.
#pragma once

#include <optional>
#include <string>

namespace vqr::platform {

class Environment {
 public:
  virtual ~Environment() = default;
  // The variable's value; nullopt when it is not set.
  virtual std::optional<std::string> Get(const std::string& name) const = 0;
  virtual void Unset(const std::string& name) = 0;
};

}  // namespace vqr::platform

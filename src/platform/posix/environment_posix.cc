/*
 * Get and Unset work on this process's own environment; an unset variable gives nullopt, and one
 * set empty gives an empty string.
 */
#include "platform/posix/environment_posix.h"

#include <cstdlib>

namespace vqr::platform {

std::optional<std::string> EnvironmentPosix::Get(const std::string& name) const {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void EnvironmentPosix::Unset(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace vqr::platform

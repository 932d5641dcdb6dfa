// Environment variables of this process.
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

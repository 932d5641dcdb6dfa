/*
 * Declares the Environment backed by this process's own variables.
 */
#pragma once

#include "platform/environment.h"

namespace vqr::platform {

class EnvironmentPosix : public Environment {
 public:
  std::optional<std::string> Get(const std::string& name) const override;
  void Unset(const std::string& name) override;
};

}  // namespace vqr::platform

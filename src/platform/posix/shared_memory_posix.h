#pragma once

#include "platform/shared_memory.h"

namespace vqr::platform {

// POSIX shared memory objects and semaphores. Names are given without the leading "/".
class SharedMemoryPosix : public SharedMemory {
 public:
  std::unique_ptr<SharedRegion> CreateRegion(const std::string& name, size_t size) override;
  std::unique_ptr<SharedRegion> OpenRegion(const std::string& name) override;
  std::unique_ptr<NamedSignal> CreateSignal(const std::string& name) override;
  std::unique_ptr<NamedSignal> OpenSignal(const std::string& name) override;
};

}  // namespace vqr::platform

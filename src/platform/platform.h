// The platform boundary: every operating-system operation the program needs, behind small interfaces.
// `MakePosixPlatform` gives the real ones; tests build a `Platform` from the fakes in platform/fake.
#pragma once

#include <memory>

#include "platform/environment.h"
#include "platform/file_system.h"
#include "platform/process_list.h"
#include "platform/processes.h"
#include "platform/shared_memory.h"
#include "platform/system_service.h"
#include "platform/user_folders.h"

namespace vqr::platform {

struct Platform {
  std::unique_ptr<Processes> processes;
  std::unique_ptr<FileSystem> files;
  std::unique_ptr<Environment> environment;
  std::unique_ptr<UserFolders> folders;
  std::unique_ptr<SharedMemory> shared_memory;
  std::unique_ptr<ProcessList> process_list;
  std::unique_ptr<SystemService> service;
};

// The real operating system.
std::unique_ptr<Platform> MakePosixPlatform();

}  // namespace vqr::platform

/*
 * Assembles a Platform from the POSIX implementations. folders is constructed from environment,
 * and service from processes and files, so those must exist first. The autostart folder is
 * /etc/xdg/autostart unless VQR_AUTOSTART_DIR is set and not empty.
 */
#include "platform/platform.h"
#include "platform/posix/environment_posix.h"
#include "platform/posix/file_system_posix.h"
#include "platform/posix/process_list_posix.h"
#include "platform/posix/processes_posix.h"
#include "platform/posix/shared_memory_posix.h"
#include "platform/posix/system_service_posix.h"
#include "platform/posix/user_folders_posix.h"

namespace vqr::platform {

std::unique_ptr<Platform> MakePosixPlatform() {
  auto p = std::make_unique<Platform>();
  p->processes = std::make_unique<ProcessesPosix>();
  p->files = std::make_unique<FileSystemPosix>();
  p->environment = std::make_unique<EnvironmentPosix>();
  p->folders = std::make_unique<UserFoldersPosix>(*p->environment);
  p->shared_memory = std::make_unique<SharedMemoryPosix>();
  p->process_list = std::make_unique<ProcessListPosix>();
  std::string autostart = "/etc/xdg/autostart";
  if (auto dir = p->environment->Get("VQR_AUTOSTART_DIR"); dir && !dir->empty()) autostart = *dir;
  p->service = std::make_unique<SystemServicePosix>(*p->processes, *p->files, autostart);
  return p;
}

}  // namespace vqr::platform

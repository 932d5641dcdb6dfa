#pragma once

#include "platform/file_system.h"
#include "platform/processes.h"
#include "platform/system_service.h"

namespace vqr::platform {

// Services through systemctl; autostart entries as XDG desktop files in `autostart_folder`
// (system-wide: /etc/xdg/autostart). `processes` and `files` must outlive this object.
class SystemServicePosix : public SystemService {
 public:
  SystemServicePosix(Processes& processes, FileSystem& files, std::string autostart_folder)
      : processes_(processes), files_(files), folder_(std::move(autostart_folder)) {}
  bool StopService(const std::string& name) override;
  bool StartService(const std::string& name) override;
  std::string ReadAutostart(const std::string& name) const override;
  bool WriteAutostart(const std::string& name, const std::string& command_line) override;
  bool RemoveAutostart(const std::string& name) override;

 private:
  std::string EntryPath(const std::string& name) const;
  Processes& processes_;
  FileSystem& files_;
  std::string folder_;
};

}  // namespace vqr::platform

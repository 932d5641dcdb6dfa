// The unattended service and the desktop start-up entries of this program.
//
// Threads: any thread, one call at a time per service name or entry name. StopService and
// StartService block their caller until the service manager is done: never call them on the Qt
// thread.
#pragma once

#include <string>

namespace vqr::platform {

class SystemService {
 public:
  virtual ~SystemService() = default;
  // Stops / starts the service unit `name` and waits until the service manager has done it.
  virtual bool StopService(const std::string& name) = 0;
  virtual bool StartService(const std::string& name) = 0;
  // Autostart entries (one per name): the command line each runs at log-on; empty when none.
  virtual std::string ReadAutostart(const std::string& name) const = 0;
  virtual bool WriteAutostart(const std::string& name, const std::string& command_line) = 0;
  virtual bool RemoveAutostart(const std::string& name) = 0;
};

}  // namespace vqr::platform

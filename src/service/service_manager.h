// Installs, starts, stops and queries the service. Where systemd is the init system the service is
// the unit sightmereservice.service, handled through systemctl. Elsewhere (containers, test
// machines) the fallback manager runs the same daemon in the background: `-run` holds an exclusive
// lock on STATE_DIR/vqr-service.pid, which holds its process ID, for its whole life, so the
// service runs exactly while the file is locked; stopping sends SIGTERM to that process and waits
// for the lock to be released.
//
// In both cases the service counts as installed while the configuration names its program
// ("ServiceProgram"), which -install writes and -uninstall removes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "service/service_config.h"

namespace vqr::service {

enum class ServiceStatus {
  kNoManager,     // the manager cannot be asked
  kNotInstalled,  // the service is not registered with the manager
  kStopped,
  kRunning,
  kOther,  // starting, stopping, failed
};

struct ManagerOptions {
  std::string config_path;
  // Whether systemd manages services here; by default when /run/systemd/system exists.
  std::optional<bool> systemd;
  std::string unit_folder = "/etc/systemd/system";
};

class ServiceManager {
 public:
  explicit ServiceManager(ManagerOptions options);

  bool systemd() const { return systemd_; }
  ServiceStatus Status() const;
  // The service's program as the configuration names it; empty when not installed.
  std::string ProgramPath() const;
  // Each returns false with a reason in `*error`.
  bool Install(const std::string& program, std::string* error);
  bool Uninstall(std::string* error);
  bool Start(const std::string& program, std::string* error);
  bool Stop(std::string* error);

  // The fallback's PID file; the process that holds its lock, or 0.
  std::string PidFile() const;
  pid_t RunningPid() const;

 private:
  ServiceConfig Config() const { return ServiceConfig::Load(options_.config_path); }

  const ManagerOptions options_;
  const bool systemd_;
};

// For `-run` under the fallback manager: creates and locks the PID file and writes the process ID
// into it. Returns the descriptor to keep open for the process's life, or -1 when another process
// holds it (the service runs already) or it cannot be made.
int LockPidFile(const std::string& path);

}  // namespace vqr::service

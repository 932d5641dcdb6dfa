// The service's work: keeps the computer registered at the relay, polls for the sessions that
// supporters ask for, starts the customer program for each in the graphical session, and writes
// its state for the control window:
//
//   STATE_DIR/ServiceName  the service's name while the computer is registered at the relay, else
//                          empty
//   STATE_DIR/LastError    "CONNECTED" while a customer program runs, else the last connection
//                          error, else empty
//
// One customer program at a time: a session offered while one runs is refused in the log (the
// supporter sees nobody join). Run() runs on one thread; Stop() may be called from any other.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "service/graphical_session.h"
#include "service/relay_link.h"
#include "service/service_config.h"
#include "transport/log_sink.h"

namespace vqr::service {

// The command line of the customer program for a session; its secrets (the session password and
// the proxy credentials of "ExtraData") go into `*private_args`, which the program is handed
// through its environment, so that they never show in a process listing.
std::vector<std::string> ClientCommand(const ServiceConfig& config, uint32_t session_id,
                                       const std::string& password,
                                       std::vector<std::string>* private_args);

// Writes `text` to `path` through a temporary file (mode 0644). False when it cannot.
bool WriteStateFile(const std::string& path, const std::string& text);

class ServiceDaemon {
 public:
  struct Timings {
    std::chrono::milliseconds answer_wait{30'000};  // longer than the relay's poll wait
    std::chrono::milliseconds first_retry{1'000};
    std::chrono::milliseconds longest_retry{30'000};
  };
  ServiceDaemon(ServiceConfig config, transport::LogSink log, Timings timings);
  ServiceDaemon(ServiceConfig config, transport::LogSink log)
      : ServiceDaemon(std::move(config), std::move(log), Timings{}) {}
  ~ServiceDaemon();

  // Returns when stopped: 0, or 1 when the configuration cannot be used (logged).
  int Run();
  void Stop();

 private:
  bool stopping();
  bool Register();
  // One poll; false when the link failed or the registration was refused.
  bool PollOnce();
  void StartClient(uint32_t session_id, const std::string& password);
  void ClientEnded(pid_t pid, int status);
  void SetState(const std::string& service_name, const std::string& last_error);
  // Waits `wait`, or less when stopped; false when stopped.
  bool Pause(std::chrono::milliseconds wait);
  void Log(const std::string& line) const {
    if (log_) log_(line);
  }

  const ServiceConfig config_;
  const transport::LogSink log_;
  const Timings timings_;
  const std::string state_dir_;
  uint32_t computer_id_ = 0;
  std::string key_;
  uint32_t token_ = 0;

  // Lock order: state_files_mu_, then mu_.
  std::mutex state_files_mu_;  // keeps the state files in the order of the changes
  std::mutex mu_;  // guards the fields below; never held while sending, waiting or starting
  std::condition_variable stop_changed_;
  bool stopping_ = false;
  std::unique_ptr<RelayLink> link_;  // set once by Run
  pid_t client_pid_ = 0;
  std::string service_name_, last_error_;
  std::thread reaper_;
};

}  // namespace vqr::service

// The service's state as the control window shows it: the state code from what a query found, its
// text key and icon, and which of the window's three buttons (start, stop, register/unregister)
// are enabled. Pure rules, no windows.
#pragma once

#include <string>

#include "service/service_config.h"
#include "service/service_manager.h"

namespace vqr::service {

// What one query of the service found.
struct ServiceQuery {
  bool manager_opened = true;  // false: the service manager could not be asked
  bool service_opened = true;  // false: the service is not installed
  bool status_read = true;     // false: its state could not be read
  bool interactive = true;     // false: the service cannot reach the desktop
  bool running = false;
  bool stopped = false;
  int error_number = 0;      // the system's error of the failed step, 0 = none
  std::string service_name;  // "ServiceName" of the state folder
  std::string last_error;    // "LastError" of the state folder
  std::string program_path;  // "ServiceProgram" of the configuration; empty when unreadable
  bool query_only = false;   // the configuration can be read but not written
};

// The state code, 1 to 10 (0 is "not queried yet").
int StateCode(const ServiceQuery& query);

struct StateRow {
  const char* text_key;  // "SCMRUNNING"
  const char* icon;      // "ICO_SCM_OK"; the resources have "16" and "32" appended
};
// The row of `code`; code 0's for codes outside 0 to 10.
StateRow StateRowOf(int code);

enum class RegisterCaption { kUnchanged, kRegister, kUnregister };
struct ButtonStates {
  bool start = false;
  bool stop = false;
  bool register_button = false;
  RegisterCaption caption = RegisterCaption::kUnchanged;
};
// The buttons after a query that gave `code`.
ButtonStates Buttons(int code, bool query_only, bool program_path_empty);

// The query on this computer: the manager's status, the state folder's files and whether this
// process may write the configuration at `config_path`.
ServiceQuery QueryService(const ServiceManager& manager, const std::string& config_path);

}  // namespace vqr::service

/*
 * Turns a service query into the control window's state. QueryService gathers the manager status
 * and, while the service runs, the two state files the daemon writes. StateCode ranks the query
 * into a code from 1 to 10, StateRowOf maps a code to a row of names, and Buttons derives which
 * buttons are enabled and the register caption.
 */
#include "service/service_state.h"

#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

namespace vqr::service {
namespace {

// Indexed directly by state code, 0 through 10.
constexpr StateRow kRows[] = {
    {"SCMQUERYING", "ICO_SCM_STOPPED"},  {"SCMNOACCESS", "ICO_SCM_ERR"},
    {"SCMNOSERVICE", "ICO_SCM_ERR"},     {"SCMNOSTATUS", "ICO_SCM_ERR"},
    {"SCMNOINTERACTIVE", "ICO_SCM_ERR"}, {"SCMSTOPPED", "ICO_SCM_STOPPED"},
    {"SCMUNKNOWN", "ICO_SCM_STOPPED"},   {"SCMCONNERR", "ICO_SCM_ERR"},
    {"SCMNOTREGISTERED", "ICO_SCM_ERR"}, {"SCMRUNNING", "ICO_SCM_OK"},
    {"SCMCONNECTED", "ICO_SCM_WORKING"},
};

std::string ReadState(const std::string& path) {
  std::ifstream in(path);
  // A file that cannot be opened gives empty text.
  std::string text((std::istreambuf_iterator<char>(in)), {});
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace

// Returns the code of the first check that fails. A running service with a name and LastError
// "CONNECTED" gives 10; with a name and any other non-empty error it gives 7.
int StateCode(const ServiceQuery& q) {
  if (!q.manager_opened) return 1;
  if (!q.service_opened) return 2;
  if (!q.status_read) return 3;
  if (!q.interactive) return 4;
  if (!q.running) return q.stopped ? 5 : 6;
  if (q.service_name.empty()) return 8;
  if (q.last_error.empty()) return 9;
  if (q.last_error == "CONNECTED") return 10;
  return 7;
}

StateRow StateRowOf(int code) {
  // Codes outside 0..10 fall back to the first row.
  if (code < 0 || code > 10) return kRows[0];
  return kRows[code];
}

ButtonStates Buttons(int code, bool query_only, bool program_path_empty) {
  ButtonStates b{true, true, true, RegisterCaption::kUnchanged};
  switch (code) {
    case 0:
    case 1:
    case 6:
      b = {false, false, false, RegisterCaption::kRegister};
      break;
    case 2:
    case 3:
      b.start = b.stop = false;
      b.caption = RegisterCaption::kRegister;
      break;
    case 5:
      b.stop = false;
      b.caption = RegisterCaption::kUnregister;
      break;
    case 7:
    case 8:
    case 9:
    case 10:
      b.register_button = b.start = false;
      break;
    default:
      break;
  }
  // Applied after the switch, so a read-only configuration disables all three buttons whatever the
  // code.
  if (query_only) b.start = b.stop = b.register_button = false;
  if (program_path_empty) b.register_button = false;
  return b;
}

ServiceQuery QueryService(const ServiceManager& manager, const std::string& config_path) {
  ServiceQuery q;
  const ServiceConfig config = ServiceConfig::Load(config_path);
  q.program_path = config.Get("ServiceProgram");
  // Query-only when the configuration exists but cannot be written; a file that does not exist yet
  // does not count.
  q.query_only = ::access(config_path.c_str(), W_OK) != 0 && errno != ENOENT;
  switch (manager.Status()) {
    case ServiceStatus::kNoManager:
      q.manager_opened = false;
      q.error_number = ENOENT;
      return q;
    case ServiceStatus::kNotInstalled:
      q.service_opened = false;
      q.error_number = ENOENT;
      return q;
    case ServiceStatus::kStopped:
      q.stopped = true;
      return q;
    case ServiceStatus::kOther:
      return q;
    case ServiceStatus::kRunning:
      break;
  }
  // The state files are read only while the manager reports the service running.
  q.running = true;
  const std::string dir = config.state_dir();
  q.service_name = ReadState(dir + "/ServiceName");
  q.last_error = ReadState(dir + "/LastError");
  return q;
}

}  // namespace vqr::service

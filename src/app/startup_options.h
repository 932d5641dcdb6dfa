// What the command line asked for. Written during start-up, read-only afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace vqr::app {

enum class StartMode {
  kSession,         // join a session and run it
  kPlayback,        // play a recording, no network
  kServiceControl,  // only the service control window
  kServiceUpdate,   // replace the service's program file, nothing else
};

struct StartupOptions {
  StartMode mode = StartMode::kSession;

  int32_t session_id = 0;          // 0: ask the user
  std::string user_name;           // at most 32 characters
  bool user_name_given = false;    // "/username:" was on the command line
  std::string session_password;    // at most 32 characters
  std::string proxy_credentials;   // at most 1024 characters
  std::string relay_server;        // at most 256 characters
  std::string alive_event;         // name of the event to signal after each event poll
  bool recording_requested = false;
  std::string recording_folder;    // at most 260 characters, ends with "/"; empty: none
  bool log_requested = false;
  std::string log_folder;          // ends with "/"
  std::string session_information;
  bool ask_session_information = false;  // "/info" without a text: ask at once
  std::string playback_file;             // at most 260 characters
  int32_t parent_pid = 0;                // settings are taken over from this process
  bool service_client = false;

  // "/serviceupdate:<pid>$<target>"
  int32_t service_update_pid = 0;
  std::string service_update_target;
};

}  // namespace vqr::app

// The graphical session that the customer program is started in: the X display, its authority
// file and the user it belongs to.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "service/service_config.h"

namespace vqr::service {

struct GraphicalSession {
  std::string display;     // ":0"
  std::string xauthority;  // empty: none needed
  // The user to run as; nullopt: as the service itself.
  std::optional<uid_t> uid;
  gid_t gid = 0;
  std::string user;
  std::string home;
};

// Where to look, so that tests can point it at folders of their own.
struct SessionSources {
  std::string proc = "/proc";
  std::string x_sockets = "/tmp/.X11-unix";
  // Runs a program (no shell) and returns its standard output; nullopt when it could not run.
  std::optional<std::string> (*run)(const std::vector<std::string>& argv) = nullptr;
};

// The session from the configuration ("Display", "XAuthority", "User") when it names a display;
// else the active session of seat0 as logind reports it; else the lowest X server socket. The
// authority file is the one a process of the session's user names in its environment for that
// display, else ~/.Xauthority. nullopt when no display was found.
std::optional<GraphicalSession> FindGraphicalSession(const ServiceConfig& config,
                                                     const SessionSources& sources);

// Runs `argv` (no shell) and returns its standard output, at most 64 KB.
std::optional<std::string> RunForOutput(const std::vector<std::string>& argv);

}  // namespace vqr::service

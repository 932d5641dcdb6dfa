// The proxy that the program's HTTP traffic goes through, as found on this computer, and what
// finding it needs from the outside (so that tests can hand in fixtures instead).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vqr::transport::proxy {

struct ProxySetting {
  // "http://host:port" for libcurl's proxy option; empty means connect directly.
  std::string proxy_url;
  // Comma-separated hosts reached without the proxy (libcurl's no-proxy list); may be empty.
  std::string no_proxy;
  // Where the setting came from: "environment", "desktop", "firefox", or "none" when nothing on
  // this computer names a proxy.
  std::string source = "none";
  // An automatic-configuration (PAC) script that was found but cannot be used: libcurl does not
  // run such scripts, so `proxy_url` holds what was in force before it was found. Empty when none.
  std::string pac_url;
  // One English line for the transfer log explaining a fallback (a PAC script or automatic
  // detection that could not be honoured); empty when there is nothing to explain.
  std::string note;

  bool operator==(const ProxySetting&) const = default;
};

// Runs a program given as an argument list (argv[0] is looked up in PATH; never a shell) and
// returns what it wrote to its standard output; nullopt when it could not be run or did not end
// with status 0.
using CommandRunner =
    std::function<std::optional<std::string>(const std::vector<std::string>& argv)>;

// An environment variable's value; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct ProxyInputs {
  EnvironmentLookup environment;  // required
  // The user's home folder; empty: taken from HOME in `environment`.
  std::string home;
  // Runs gsettings and xdg-settings; empty: neither is asked.
  CommandRunner run;
};

}  // namespace vqr::transport::proxy

// The proxy that every HTTP request of the program goes through (the relay exchanges, the tunnel,
// the server list), as found on this computer or handed in, and what finding it needs from the
// outside (so that tests can hand in fixtures instead).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vqr::transport::proxy {

struct ProxySetting {
  enum class Mode {
    // libcurl reads http_proxy and no_proxy from the environment at each connection.
    kEnvironment,
    // No proxy at all, whatever the environment says.
    kDirect,
    // Through `proxy_url`, except to the hosts in `no_proxy`; the environment is not read.
    kProxy,
  };

  // Through `url` ("http://host:port" or "host:port"), except to `no_proxy`.
  static ProxySetting Through(std::string url, std::string no_proxy = {}) {
    ProxySetting setting;
    setting.mode = Mode::kProxy;
    setting.proxy_url = std::move(url);
    setting.no_proxy = std::move(no_proxy);
    return setting;
  }
  static ProxySetting Direct() {
    ProxySetting setting;
    setting.mode = Mode::kDirect;
    return setting;
  }

  Mode mode = Mode::kEnvironment;
  // The proxy for libcurl's proxy option; kProxy only (empty otherwise).
  std::string proxy_url;
  // Comma-separated hosts reached without the proxy (libcurl's no-proxy list); kProxy only, may
  // be empty.
  std::string no_proxy;
  // Where the setting came from: "environment", "desktop", "firefox", or "none" when nothing on
  // this computer names a proxy.
  std::string source = "none";
  // An automatic-configuration (PAC) script that was found but cannot be used: libcurl does not
  // run such scripts, so the mode and `proxy_url` hold what was in force before it was found.
  // Empty when none.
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

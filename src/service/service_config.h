// The service's configuration file, by default /etc/velquor/service.conf: lines "Key=Value", blank
// lines and lines starting with "#" ignored. Written with mode 0600, since it holds the proxy
// credentials and the access key. Keys:
//
//   Relay          the relay host, "host[:direct[:http]]", "tls:" in front for TLS
//   ComputerId     1 to 999999999
//   AccessKey      protocol::AccessKey of the access password (never the password itself)
//   Client         the customer program (default /usr/bin/vqr_k)
//   Parameters     switches for the customer program; only "/record", "/record:FOLDER" and "/log"
//                  are passed on
//   ExtraData      the proxy credentials, scrambled (see EncodeExtraData)
//   ServiceProgram the service's program, written by -install, removed by -uninstall
//   StateDir       where the state is written (default /run/velquor)
//   Manager        "systemd" or "fallback" (default: systemd when it is the init system)
//   Display, XAuthority, User   the graphical session; empty: found at each start
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vqr::service {

inline constexpr char kDefaultConfigPath[] = "/etc/velquor/service.conf";
inline constexpr char kDefaultStateDir[] = "/run/velquor";
inline constexpr char kServiceName[] = "SightmereService";
inline constexpr char kUnitName[] = "sightmereservice.service";
// The environment variable that names another configuration file (for tests and private set-ups).
inline constexpr char kConfigVariable[] = "VQR_SERVICE_CONFIG";

class ServiceConfig {
 public:
  // Reads `path`; a missing or unreadable file gives an empty configuration.
  static ServiceConfig Load(const std::string& path);
  // Parses the text of a configuration file.
  static ServiceConfig Parse(std::string_view text);

  // The value of `key`; empty when absent.
  std::string Get(std::string_view key) const;
  // Sets `key` (blanks at both ends of the value removed, line ends dropped); an empty value
  // removes the key.
  void Set(std::string_view key, std::string_view value);
  std::string Text() const;
  // Writes the file anew with mode 0600 (through a temporary file in the same folder). False when
  // it cannot be written.
  bool Save(const std::string& path) const;

  std::string state_dir() const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// The configuration file's path: `given`, else $VQR_SERVICE_CONFIG, else the default.
std::string ConfigPath(const std::string& given);

struct ProxyCredentials {
  std::string proxy;  // host:port
  std::string user;
  std::string password;
};

// "ExtraData": proxy + "|" + user + ":" + password (each trimmed), every byte combined with one
// fixed byte by exclusive or, then Base64. Empty when the proxy is empty and the user name or the
// password is.
std::string EncodeExtraData(const ProxyCredentials& credentials);
// The reverse; empty fields when `value` is empty.
ProxyCredentials DecodeExtraData(std::string_view value);

// The switches of "Parameters" that the customer program is given: "/record", "/record:FOLDER"
// (FOLDER may be double-quoted) and "/log"; everything else is dropped.
std::vector<std::string> ClientSwitches(std::string_view parameters);

}  // namespace vqr::service

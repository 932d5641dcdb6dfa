// A relay host as the settings and the command line name it: a host name or dotted IPv4 address,
// optionally followed by its direct and HTTP ports, "host:direct:http" (for example
// "127.0.0.1:15000:18080"). Missing or empty ports are the product's, 5000 and 80.
//
// "tls:" in front ("tls:relay.example.com", "tls:127.0.0.1:15000:18443") says that the relay
// speaks TLS on both ports: direct connections are TLS, HTTP is HTTPS, and the relay's
// certificate must pass the checks. A TLS relay's HTTPS port is 443 unless given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vqr::transport {

inline constexpr uint16_t kDirectPort = 5000;
inline constexpr uint16_t kHttpPort = 80;
inline constexpr uint16_t kHttpsPort = 443;
inline constexpr std::string_view kTlsPrefix = "tls:";
inline constexpr size_t kMaxRelayHostName = 64;

struct RelayHost {
  std::string name;
  uint16_t direct_port = kDirectPort;
  uint16_t http_port = kHttpPort;
  bool tls = false;

  bool operator==(const RelayHost&) const = default;
};

// Reads "host", "host:direct" or "host:direct:http", each with or without "tls:" in front (in any
// case). Returns nullopt for an empty host, a host
// longer than 64 characters or holding blanks or control characters, a port that is not a decimal
// number from 1 to 65535, or more than three parts.
std::optional<RelayHost> ParseRelayHost(std::string_view text);

// "host:direct:http" ("tls:" in front for TLS), the form ParseRelayHost reads back.
std::string FormatRelayHost(const RelayHost& host);

}  // namespace vqr::transport

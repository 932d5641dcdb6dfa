/*
 * Reads and writes relay host specifications. ParseRelayHost drops an optional "tls:" prefix in
 * any case and splits the rest at every colon. It checks the name, then reads each port with
 * ParsePort, which keeps a default when its field is empty. The TLS flag moves the HTTP default to
 * 443 before the third field is read. FormatRelayHost writes every part, so its output parses back
 * to an equal RelayHost.
 */
#include "transport/relay_host.h"

#include <cctype>
#include <charconv>
#include <vector>

namespace vqr::transport {

namespace {

// An empty field keeps `fallback`.
std::optional<uint16_t> ParsePort(std::string_view field, uint16_t fallback) {
  // An empty field keeps the default, so "host::18080" keeps direct port 5000.
  if (field.empty()) return fallback;
  // Six or more characters are refused before parsing, even zero-padded ones such as "000080".
  if (field.size() > 5) return std::nullopt;
  unsigned value = 0;
  auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  // from_chars takes no sign or blanks, so "+80" and "-1" fail here; the end check refuses
  // trailing text such as "12a".
  if (error != std::errc() || end != field.data() + field.size()) return std::nullopt;
  // Five digits can still exceed the range, as "65536" does.
  if (value == 0 || value > 65535) return std::nullopt;
  return static_cast<uint16_t>(value);
}

}  // namespace

std::optional<RelayHost> ParseRelayHost(std::string_view text) {
  bool tls = false;
  // A lowercased copy of the first four characters is compared, so "TLS:" matches too.
  if (text.size() >= kTlsPrefix.size()) {
    std::string prefix(text.substr(0, kTlsPrefix.size()));
    for (char& c : prefix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (prefix == kTlsPrefix) {
      tls = true;
      text.remove_prefix(kTlsPrefix.size());
    }
  }
  std::vector<std::string_view> parts;
  // Every colon starts a new part, so parts always holds at least one entry: "" gives one empty
  // name, and "host:" gives an empty port that keeps its default.
  for (;;) {
    const size_t colon = text.find(':');
    parts.push_back(text.substr(0, colon));
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
  }
  if (parts.size() > 3) return std::nullopt;
  const std::string_view name = parts[0];
  if (name.empty() || name.size() > kMaxRelayHostName) return std::nullopt;
  for (unsigned char c : name) {
    // Space, control characters and DEL are refused; bytes from 0x80 up pass.
    if (c <= ' ' || c == 0x7F) return std::nullopt;
  }
  RelayHost host;
  host.name = std::string(name);
  host.tls = tls;
  // This is set before the third field is read, so an empty HTTP field on a TLS relay keeps 443.
  if (tls) host.http_port = kHttpsPort;
  if (parts.size() > 1) {
    auto direct = ParsePort(parts[1], kDirectPort);
    if (!direct) return std::nullopt;
    host.direct_port = *direct;
  }
  if (parts.size() > 2) {
    auto http = ParsePort(parts[2], host.http_port);
    if (!http) return std::nullopt;
    host.http_port = *http;
  }
  return host;
}

std::string FormatRelayHost(const RelayHost& host) {
  return (host.tls ? std::string(kTlsPrefix) : std::string()) + host.name + ":" +
         std::to_string(host.direct_port) + ":" + std::to_string(host.http_port);
}

}  // namespace vqr::transport

/*
 * Writes timestamped log lines to a sink or to stderr under one lock, and escapes outside text for
 * them.
 */
#include "relay/relay_log.h"

#include <cstdio>
#include <ctime>

namespace vqr::relay {

RelayLog::RelayLog(Sink sink) : sink_(std::move(sink)) {}

void RelayLog::Line(std::string_view text) {
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The stamp has 20 characters, so 32 bytes leave room for the terminating zero.
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
  std::string line = std::string(stamp) + " " + std::string(text);
  std::lock_guard lock(mu_);
  if (sink_) {
    sink_(line);
  } else {
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  }
}

std::string Printable(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // The 64-byte cut comes before escaping, so the result is at most 256 characters; byte 0x1B
  // becomes "\x1B".
  for (char c : text.substr(0, 64)) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x7F || c == '"' || c == '\\') {
      out += "\\x";
      out += kDigits[u >> 4];
      out += kDigits[u & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vqr::relay

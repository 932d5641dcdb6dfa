// The relay's log: one line per session event, each prefixed with the UTC time. Never given a
// password, key or token. Thread-safe.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace vqr::relay {

class RelayLog {
 public:
  using Sink = std::function<void(std::string_view line)>;
  // Lines go to `sink` (without a line end); the default writes them to stderr.
  explicit RelayLog(Sink sink = {});

  void Line(std::string_view text);

 private:
  std::mutex mu_;  // keeps lines whole
  Sink sink_;
};

// `text` (at most its first 64 bytes) fit for a log line: bytes outside printable ASCII (control
// characters, DEL, 0x80-0xFF, among them the C1 controls and the halves of UTF-8 sequences), the
// quote and the backslash are written as \xNN, so a name can neither forge a line nor reach a
// terminal as an escape sequence.
std::string Printable(std::string_view text);

}  // namespace vqr::relay

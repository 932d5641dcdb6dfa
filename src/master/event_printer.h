// vqr-master's output: one line per event, written whole and flushed at once. Thread-safe: the
// command loop, the event poll and the command workers all print.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace vqr::master {

class EventPrinter {
 public:
  // `out` must stay open while the printer is used.
  explicit EventPrinter(std::FILE* out) : out_(out) {}

  // Writes `line` and a line end.
  void Line(std::string_view line);

 private:
  std::FILE* out_;
  std::mutex mu_;  // one line at a time
};

// A text as one word of an event line: code page 1252 made UTF-8, then blanks, "%", control
// characters and bytes that are not printable ASCII written as %XX.
std::string EventWord(std::string_view cp1252);

// A UTF-8 text in an event line: "%", control characters and bytes that are not part of a
// well-formed UTF-8 character written as %XX; blanks too when `one_word`.
std::string EventText(std::string_view utf8, bool one_word = false);

}  // namespace vqr::master

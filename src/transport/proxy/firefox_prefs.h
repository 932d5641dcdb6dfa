// Reads preferences out of the text of a Firefox profile's prefs.js, line by line, the way the
// program always has: no JavaScript parsing, so odd lines are skipped rather than understood.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vqr::transport::proxy {

class FirefoxPrefs {
 public:
  explicit FirefoxPrefs(std::string text) : text_(std::move(text)) {}

  // Reads the whole file; nullopt when it cannot be read.
  static std::optional<FirefoxPrefs> Load(const std::string& path);

  // The value of the first `user_pref(` line whose name equals `name` (ignoring case), with blanks
  // and double quotes trimmed; empty when no line names it. Lines end at a line feed (a carriage
  // return before it is dropped); everything from a line's first "*" on is ignored.
  std::string Lookup(std::string_view name) const;

  // Whether some line names `name`: an absent preference is not the same as an empty one.
  bool Has(std::string_view name) const;

 private:
  std::optional<std::string> Find(std::string_view name) const;

  std::string text_;
};

}  // namespace vqr::transport::proxy

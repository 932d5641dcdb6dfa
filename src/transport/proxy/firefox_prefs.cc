/*
 * Scans prefs.js text held in memory, one line at a time, for user_pref entries. Each entry is
 * split at its first comma into a trimmed name and a trimmed value. Load reads the whole file, and
 * Find does the scan. Lookup and Has are both built on Find, so an absent preference stays
 * distinct from an empty one.
 */
#include "transport/proxy/firefox_prefs.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "app/text_helpers.h"

namespace vqr::transport::proxy {
namespace {

constexpr std::string_view kUserPref = "user_pref(";

// An ASCII comparison that ignores case; the unsigned char cast keeps tolower defined for bytes
// above 127.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<FirefoxPrefs> FirefoxPrefs::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return FirefoxPrefs(std::move(text));
}

std::optional<std::string> FirefoxPrefs::Find(std::string_view name) const {
  std::string_view rest = text_;
  while (!rest.empty()) {
    // Firefox on Linux ends its lines with a bare line feed; a carriage return before it (a file
    // written elsewhere) is dropped with the blanks below.
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = line.substr(0, line.find('*'));
    // Blanks and semicolons go at both ends: `user_pref("a", 1);` becomes `user_pref("a", 1)`.
    line = app::Trim(line, " ;");
    if (line.size() < kUserPref.size() ||
        !EqualsIgnoringCase(line.substr(0, kUserPref.size()), kUserPref)) {
      continue;
    }
    std::string body(line.substr(kUserPref.size()));
    // Only the first ')' is removed: the body `"a", 1)` becomes `"a", 1`.
    if (const size_t paren = body.find(')'); paren != std::string::npos) body.erase(paren, 1);
    const size_t comma = body.find(',');
    const std::string_view whole = body;
    // Blanks and double quotes are trimmed, so `"a"` gives a and ` 1` gives 1. A line without a
    // comma has an empty value but still counts as found.
    const std::string_view key = app::Trim(whole.substr(0, comma), " \"");
    const std::string_view value =
        comma == std::string::npos ? std::string_view() : app::Trim(whole.substr(comma + 1), " \"");
    // The first matching line wins, and any later duplicates are ignored.
    if (EqualsIgnoringCase(key, name)) return std::string(value);
  }
  return std::nullopt;
}

std::string FirefoxPrefs::Lookup(std::string_view name) const {
  return Find(name).value_or(std::string());
}

bool FirefoxPrefs::Has(std::string_view name) const { return Find(name).has_value(); }

}  // namespace vqr::transport::proxy

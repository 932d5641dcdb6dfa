/*
 * Picks a Firefox profile folder. ReadIni turns profiles.ini into sections of key/value pairs, and
 * FromProfilesIni applies the choice order to those sections. Existing turns the chosen path into
 * a normalized string, but only when it is a directory. When profiles.ini gives no result,
 * FindFirefoxProfile scans the Firefox folder's subfolders in sorted name order for a name that
 * ends like a default profile.
 */
#include "transport/proxy/firefox_profile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/text_helpers.h"

namespace vqr::transport::proxy {
namespace {

namespace fs = std::filesystem;

// Get returns the first value stored for a key. A missing key and an empty value both give an
// empty string.
struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> values;

  std::string Get(const std::string& key) const {
    for (const auto& [k, v] : values) {
      if (k == key) return v;
    }
    return {};
  }
};

// Lines of profiles.ini may end in CR LF; blanks, tabs and the CR go.
std::string Trimmed(std::string_view s) { return std::string(app::Trim(s, " \t\r")); }

std::vector<IniSection> ReadIni(const fs::path& path) {
  std::vector<IniSection> sections;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = Trimmed(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    // A line that starts with '[' and ends with ']' opens a section: "[Profile0]" names it
    // Profile0.
    if (line.front() == '[' && line.back() == ']') {
      sections.push_back({line.substr(1, line.size() - 2), {}});
      continue;
    }
    const size_t eq = line.find('=');
    // Lines without '=' are ignored, and so are keys that come before any section header.
    if (eq == std::string::npos || sections.empty()) continue;
    sections.back().values.emplace_back(Trimmed(line.substr(0, eq)), Trimmed(line.substr(eq + 1)));
  }
  return sections;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> Existing(const fs::path& folder) {
  std::error_code ec;
  // The error_code form makes a missing or unreadable path give false instead of throwing.
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  return folder.lexically_normal().string();
}

std::optional<std::string> FromProfilesIni(const fs::path& base) {
  const std::vector<IniSection> sections = ReadIni(base / "profiles.ini");
  for (const IniSection& s : sections) {
    if (!StartsWith(s.name, "Install")) continue;
    const std::string path = s.Get("Default");
    if (path.empty()) continue;
    // The first [Install...] section that has a Default decides, even when that folder is missing.
    // The [Profile...] sections are then not tried, and FindFirefoxProfile falls back to its scan.
    return Existing(path.front() == '/' ? fs::path(path) : base / path);
  }
  const IniSection* chosen = nullptr;
  for (const IniSection& s : sections) {
    // Sections without a Path are skipped. The first usable section is kept as the fallback, and
    // one with Default=1 replaces it and ends the search.
    if (!StartsWith(s.name, "Profile") || s.Get("Path").empty()) continue;
    if (s.Get("Default") == "1") {
      chosen = &s;
      break;
    }
    if (chosen == nullptr) chosen = &s;
  }
  if (chosen == nullptr) return std::nullopt;
  const std::string path = chosen->Get("Path");
  // A missing IsRelative counts as relative; only the value "0" makes the path absolute.
  const bool relative = chosen->Get("IsRelative") != "0";
  return Existing(relative ? base / path : fs::path(path));
}

}  // namespace

std::optional<std::string> FindFirefoxProfile(const std::string& firefox_folder) {
  const fs::path base(firefox_folder);
  if (auto found = FromProfilesIni(base)) return found;

  std::error_code ec;
  std::vector<std::string> names;
  // increment(ec) ends the loop on an error without throwing, so a missing folder gives no names.
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_error;
    if (it->is_directory(type_error)) names.push_back(it->path().filename().string());
  }
  // Sorting makes the result independent of directory order: "q.default" comes before
  // "r.default-release".
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string lower = app::AsciiLower(name);
    // "Abc.DEFAULT" matches, while "x.default-esr" matches neither suffix.
    if (lower.ends_with(".default") || lower.ends_with(".default-release")) {
      return (base / name).string();
    }
  }
  return std::nullopt;
}

}  // namespace vqr::transport::proxy

/*
 * Reads the UTF-8 branding settings text line by line and turns it into checked key and value
 * pairs ready to be written into a program's settings block. Each line is trimmed, its key looked
 * up among the block's keys and the keys branding adds, and its value converted to code page 1252.
 * A relay pin is then normalized, and the value is checked against the kind and length its key
 * allows. The first bad line stops parsing, and its message names that line's number.
 */
#include "tools/brand_settings_file.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "app/cp1252.h"
#include "app/settings_block.h"
#include "app/text_helpers.h"

namespace vqr::tools {
namespace {

// One optional sign, then at least one digit: "+12" and "-3" pass, while "-", "1.5" and "" fail.
// The size of the number is not checked.
bool IsNumber(std::string_view v) {
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) v.remove_prefix(1);
  return !v.empty() && v.find_first_not_of("0123456789") == std::string_view::npos;
}

bool IsColour(std::string_view v) {
  // Strips every leading '#', so "#336699" and "##336699" both leave "336699". The min keeps an
  // all-'#' value from passing npos and leaves it empty, which then fails.
  v.remove_prefix(std::min(v.size(), v.find_first_not_of('#')));
  return !v.empty() && v.size() <= 8 &&
         v.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Settings an unbranded copy's block does not hold; branding adds their lines.
constexpr app::SettingsKeyInfo kAddedKeys[] = {
    {"relaypin", app::SettingKind::kText, 64, "", 0},
};

// Searches the settings block's own keys first, then the keys only branding adds. The pointer
// returned is into those static tables.
const app::SettingsKeyInfo* FindKey(std::string_view key) {
  for (const app::SettingsKeyInfo& k : app::SettingsBlockKeys()) {
    if (k.key == key) return &k;
  }
  for (const app::SettingsKeyInfo& k : kAddedKeys) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

// A key pin: 64 hexadecimal digits, optionally in pairs separated by ":" or blanks (as OpenSSL
// prints fingerprints). Returns the 64 digits in lower case, or empty.
std::string NormalizedPin(std::string_view value) {
  std::string digits;
  for (char c : value) {
    // Colons and blanks are skipped wherever they stand, not only between pairs. Any other non-hex
    // character rejects the whole value.
    if (c == ':' || c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) return {};
    digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  // Thirty-two "A0" pairs with colons between them give 64 digits and pass; 63 or 65 digits give
  // empty.
  return digits.size() == 64 ? digits : std::string();
}

}  // namespace

std::optional<std::vector<BrandSetting>> ParseBrandSettings(std::string_view text,
                                                            std::string* error) {
  std::vector<BrandSetting> settings;
  std::set<std::string> seen;
  // Counts every line, skipped ones included, so messages match the line numbers a text editor
  // shows.
  int number = 0;
  while (!text.empty()) {
    ++number;
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a newline is still read, and the loop then ends.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Drops the carriage return of Windows line endings before trimming.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = app::Trim(line);
    if (line.empty() || line[0] == '#') continue;

    const std::string where = "line " + std::to_string(number) + ": ";
    auto fail = [&](const std::string& why) -> std::optional<std::vector<BrandSetting>> {
      if (error) *error = where + why;
      return std::nullopt;
    };
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected key=value");
    BrandSetting s;
    // The key is lower-cased before the duplicate check, so "appname" followed by "APPNAME" is
    // reported as given twice.
    s.key = app::AsciiLower(app::Trim(line.substr(0, eq)));
    const std::string_view raw = app::Trim(line.substr(eq + 1));
    const app::SettingsKeyInfo* info = FindKey(s.key);
    if (!info) return fail("unknown setting \"" + s.key + "\"");
    if (!seen.insert(s.key).second) return fail(s.key + " is given twice");
    // Converting back must give the very same bytes. A mismatch means the input was not valid
    // UTF-8 or held a character that code page 1252 lacks.
    s.value = app::Utf8ToCp1252(raw);
    if (app::Cp1252ToUtf8(s.value) != raw) {
      return fail("the value of " + s.key +
                  " is not UTF-8 text or holds a character that code page 1252 lacks");
    }
    if (s.value.find("//") != std::string::npos) {
      return fail(
          "a value cannot contain \"//\", which starts a comment (write a web address "
          "without \"http://\")");
    }
    // An empty pin skips normalization and stays empty, which means the program's default.
    if (s.key == "relaypin" && !s.value.empty()) {
      s.value = NormalizedPin(s.value);
      if (s.value.empty()) {
        return fail(
            "relaypin must be the SHA-256 of the relay's public key: 64 hexadecimal digits");
      }
    }
    // Empty values skip the kind checks, since they ask for the default.
    if (!s.value.empty()) {
      if (info->kind == app::SettingKind::kNumber && !IsNumber(s.value)) {
        return fail(s.key + " must be a whole number");
      }
      if (info->kind == app::SettingKind::kColour && !IsColour(s.value)) {
        return fail(s.key + " must be a hexadecimal colour such as 1A2B3C");
      }
      // Measured in code page 1252 bytes, one byte per character. A 65-character appname against a
      // limit of 64 fails here.
      if (info->kind == app::SettingKind::kText && s.value.size() > info->max_length) {
        return fail(s.key + " is " + std::to_string(s.value.size()) + " characters long, at most " +
                    std::to_string(info->max_length) + " are kept");
      }
    }
    settings.push_back(std::move(s));
  }
  return settings;
}

}  // namespace vqr::tools

/*
 * Reads, edits and writes the service's Key=Value configuration, keeping keys in file order in a
 * vector of pairs. It also encodes the proxy credentials for ExtraData and filters the customer
 * program's switches. Load reads the whole file and hands it to Parse, which passes each line to
 * Set, so Set's rules hold for files too: values trimmed, a repeated key replaced by its later
 * value, an empty value removing the key. Save writes Text to a temporary file and renames it over
 * the target.
 */
#include "service/service_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/text_helpers.h"
#include "wire/base64.h"

namespace vqr::service {
namespace {

// The scrambling byte of "ExtraData", the same for writing and reading.
constexpr unsigned char kScramble = 0x5A;

// Trailing '\r' is removed too, so files with CRLF line ends parse; a leading '\r' stays.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Exclusive or with one byte is its own inverse, so the same function scrambles and unscrambles.
std::string Scrambled(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(static_cast<unsigned char>(c) ^ kScramble);
  return out;
}

}  // namespace

ServiceConfig ServiceConfig::Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return Parse(text.str());
}

ServiceConfig ServiceConfig::Parse(std::string_view text) {
  ServiceConfig config;
  while (!text.empty()) {
    // A last line without '\n' gives npos, and substr then takes the rest.
    const size_t end = text.find('\n');
    std::string_view line = TrimBlanks(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // '#' marks a comment only as the first character after leading blanks.
    if (line.empty() || line.front() == '#') continue;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    // Splits at the first '=', so values may contain '=', as Base64 padding in "ExtraData=abc=="
    // does.
    config.Set(TrimBlanks(line.substr(0, equals)), line.substr(equals + 1));
  }
  return config;
}

// Linear, case-sensitive search; Set keeps keys unique, so the first match is the only one.
std::string ServiceConfig::Get(std::string_view key) const {
  for (const auto& [k, v] : values_) {
    if (k == key) return v;
  }
  return {};
}

void ServiceConfig::Set(std::string_view key, std::string_view value) {
  std::string clean;
  // Line breaks are removed from anywhere in the value so Text never writes an extra line.
  for (char c : TrimBlanks(value)) {
    if (c != '\n' && c != '\r') clean.push_back(c);
  }
  for (auto it = values_.begin(); it != values_.end(); ++it) {
    if (it->first != key) continue;
    // Erasing invalidates `it`, which is why the function returns at once.
    if (clean.empty()) {
      values_.erase(it);
    } else {
      it->second = std::move(clean);
    }
    return;
  }
  // An empty key or value is never stored.
  if (!clean.empty() && !key.empty()) values_.emplace_back(std::string(key), std::move(clean));
}

std::string ServiceConfig::Text() const {
  std::string text;
  // Comments and blank lines of a parsed file are not kept.
  for (const auto& [k, v] : values_) text += k + "=" + v + "\n";
  return text;
}

bool ServiceConfig::Save(const std::string& path) const {
  // The temporary file sits beside the target so rename replaces it in one step on the same file
  // system.
  const std::string temporary = path + ".new";
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // A file left by an earlier run keeps its mode on open: make it root-only before writing.
  bool ok = ::fchmod(fd, 0600) == 0;
  const std::string text = Text();
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // write returning 0 counts as failure, which ends the loop.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // fsync comes before rename so the new contents are on disk before the name points to them;
  // close runs even after a failure.
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), path.c_str()) == 0;
  // On any failure the existing file at `path` is untouched.
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

std::string ServiceConfig::state_dir() const {
  std::string dir = Get("StateDir");
  return dir.empty() ? std::string(kDefaultStateDir) : dir;
}

std::string ConfigPath(const std::string& given) {
  if (!given.empty()) return given;
  // An empty variable counts as unset.
  if (const char* env = std::getenv(kConfigVariable); env && *env) return env;
  return kDefaultConfigPath;
}

std::string EncodeExtraData(const ProxyCredentials& c) {
  const std::string_view proxy = TrimBlanks(c.proxy);
  const std::string_view user = TrimBlanks(c.user);
  const std::string_view password = TrimBlanks(c.password);
  // Proxy "h:8080" with no user gives "h:8080|:" before scrambling; an empty proxy with user "u"
  // and an empty password gives "".
  if (proxy.empty() && (user.empty() || password.empty())) return {};
  std::string text(proxy);
  text += "|";
  text += user;
  text += ":";
  text += password;
  return wire::Base64Encode(Scrambled(text));
}

ProxyCredentials DecodeExtraData(std::string_view value) {
  ProxyCredentials c;
  if (value.empty()) return c;
  const std::string text = Scrambled(wire::Base64Decode(value).bytes);
  const size_t bar = text.find('|');
  c.proxy = text.substr(0, bar);
  // Without '|' everything is the proxy. The user runs to the first ':', so a password may hold
  // ':' but a user name cannot.
  if (bar == std::string::npos) return c;
  const std::string rest = text.substr(bar + 1);
  const size_t colon = rest.find(':');
  c.user = rest.substr(0, colon);
  if (colon != std::string::npos) c.password = rest.substr(colon + 1);
  return c;
}

// Words are split on spaces only, not tabs. Quotes toggle and are dropped: `/record:"/my dir"`
// becomes the word "/record:/my dir", which is passed on as `/record:"/my dir"`.
std::vector<std::string> ClientSwitches(std::string_view parameters) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < parameters.size()) {
    while (i < parameters.size() && parameters[i] == ' ') ++i;
    if (i >= parameters.size()) break;
    // One word; a double-quoted part may hold blanks.
    std::string word;
    bool quoted = false;
    while (i < parameters.size() && (quoted || parameters[i] != ' ')) {
      if (parameters[i] == '"') {
        quoted = !quoted;
      } else {
        word.push_back(parameters[i]);
      }
      ++i;
    }
    // Matching ignores case: "/LOG" is passed as "/log", while the folder keeps its case because
    // it comes from `word`.
    const std::string lower = app::AsciiLower(word);
    // The size test drops "/record:" with no folder after it.
    if (lower == "/record" || lower == "/log") {
      out.push_back(lower);
    } else if (lower.starts_with("/record:") && word.size() > 8) {
      // Handed over as one argument; the customer program reads a quoted folder as it stands.
      out.push_back("/record:\"" + word.substr(8) + "\"");
    }
  }
  return out;
}

}  // namespace vqr::service

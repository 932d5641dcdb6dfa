/*
 * Reads startup options out of one joined command line and builds command lines that start the
 * program again. FindSwitch locates switches, accepting a match only at the line's start or after
 * a blank. SwitchValue, FolderValue or LeadingNumber then cut out the values. ParseCommandLine
 * runs the early switches first, then the rest, and finally decides whether the whole line names a
 * recording. The builders quote values with blanks through QuotedSwitch and keep secrets in
 * private_args, so that JoinCommandLine and SwitchValue read them back unchanged.
 */
#include "app/command_line.h"

#include <climits>
#include <cstring>
#include <optional>

#include "app/text_helpers.h"
#include "platform/file_system.h"

namespace vqr::app {
namespace {

std::string Cut(std::string s, size_t max) {
  if (s.size() > max) s.resize(max);
  return s;
}

// The first place where `name` begins a word of the line. Paths here are written with "/", so a
// switch text may also occur inside a path ("/home/scm/..."); only a switch at the start of the
// line or after a blank counts.
size_t FindSwitch(std::string_view line, std::string_view name) {
  // Each occurrence is tried in turn, so in "/home/scm/x /scm" the second "/scm" is the one found.
  for (size_t pos = line.find(name); pos != std::string_view::npos;
       pos = line.find(name, pos + 1)) {
    if (pos == 0 || line[pos - 1] == ' ') return pos;
  }
  return std::string_view::npos;
}

// The text after `name`, to the end of the line; nullopt when the switch is absent.
std::optional<std::string_view> After(std::string_view line, std::string_view name) {
  size_t pos = FindSwitch(line, name);
  if (pos == std::string_view::npos) return std::nullopt;
  return line.substr(pos + name.size());
}

// A folder value of "/record" or "/log": ":" then either a double-quoted text or a text up to the
// next blank. nullopt when the switch has no ":".
std::optional<std::string> FolderValue(std::string_view rest) {
  if (rest.empty() || rest[0] != ':') return std::nullopt;
  rest.remove_prefix(1);
  if (!rest.empty() && rest[0] == '"') {
    rest.remove_prefix(1);
    // An unterminated quote takes the rest of the line. An unquoted value stops at the first
    // blank, so "/log:/my logs" yields "/my".
    return std::string(rest.substr(0, rest.find('"')));
  }
  return std::string(rest.substr(0, rest.find(' ')));
}

// Validates a folder value; returns the accepted folder (with a trailing "/") or an empty text and
// adds the message to show.
std::string AcceptFolder(const std::string& value, const char* what,
                         const platform::FileSystem& files, std::vector<std::string>& messages) {
  std::string folder = value;
  // The slash is added before the check, so "/nowhere" is tested and reported as "/nowhere/". An
  // empty value is rejected even when "/" exists.
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (!value.empty() && files.IsDirectory(folder)) return folder;
  messages.push_back(std::string(what) + " directory \"" + folder +
                     "\" doesn't specify a valid directory.");
  return {};
}

std::string StripQuotes(std::string_view s) {
  // Strips every leading and trailing double quote, not only one pair. A text made only of quotes
  // gives an empty path.
  size_t b = s.find_first_not_of('"');
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of('"');
  return std::string(s.substr(b, e - b + 1));
}

}  // namespace

std::string QuotedSwitch(std::string_view name, std::string_view value) {
  // For example, "/pwd:" with "my pw" gives /pwd:"my pw", and an empty value gives "/pwd:" alone.
  if (value.find(' ') == std::string_view::npos || value.find('"') != std::string_view::npos) {
    return std::string(name) + std::string(value);
  }
  return std::string(name) + '"' + std::string(value) + '"';
}

std::string JoinCommandLine(const std::vector<std::string>& args, std::string_view private_args) {
  std::string line;
  for (size_t i = 1; i < args.size(); ++i) {
    if (i > 1) line += ' ';
    // One argument "/pwd:my pw" keeps its blank: its value is quoted in the line.
    const std::string& arg = args[i];
    const size_t colon = arg.find(':');
    // A switch is "/", then lowercase letters, then the first ":". "/home/u/a:b" fails this
    // because find_first_not_of stops at the "/" before the colon, so it goes in unchanged.
    const bool is_switch = arg.size() > 1 && arg[0] == '/' && colon != std::string::npos &&
                           arg.find_first_not_of("abcdefghijklmnopqrstuvwxyz", 1) == colon;
    line += is_switch ? QuotedSwitch(std::string_view(arg).substr(0, colon + 1),
                                     std::string_view(arg).substr(colon + 1))
                      : arg;
  }
  if (!private_args.empty()) {
    // Private arguments follow argv after one blank, so a switch present in both is read from
    // argv, which comes first.
    if (!line.empty()) line += ' ';
    line += private_args;
  }
  return line;
}

std::optional<std::string> SwitchValue(std::string_view line, std::string_view name) {
  std::optional<std::string_view> rest = After(line, name);
  if (!rest) return std::nullopt;
  if (!rest->empty() && (*rest)[0] == '"') {
    // Without a closing quote, the opening quote stays part of the value, which then ends at the
    // first blank.
    const size_t end = rest->find('"', 1);
    if (end != std::string_view::npos) return std::string(rest->substr(1, end - 1));
  }
  return std::string(rest->substr(0, rest->find(' ')));
}

void ScrubSecretArguments(int argc, char** argv) {
  constexpr std::string_view kSecretSwitches[] = {"/pwd:", "/httpauth:"};
  for (int i = 1; i < argc; ++i) {
    char* arg = argv[i];
    const size_t length = std::strlen(arg);
    for (std::string_view name : kSecretSwitches) {
      const std::string_view text(arg, length);
      // Unlike FindSwitch, any occurrence counts here, even inside a word, so
      // "/username:Anna/pwd:s3" loses s3. Overwriting in place keeps each argument's length, and
      // the "x" bytes cannot form a new switch name.
      for (size_t at = text.find(name); at != std::string_view::npos;
           at = text.find(name, at + name.size())) {
        for (size_t j = at + name.size(); j < length && arg[j] != ' '; ++j) arg[j] = 'x';
      }
    }
  }
}

bool HasSwitch(std::string_view line, std::string_view name) {
  return FindSwitch(line, name) != std::string_view::npos;
}

int32_t LeadingNumber(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int64_t value = 0;
  bool any = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    any = true;
    // Stopping once the value passes INT32_MAX + 1 keeps the int64 from overflowing on long digit
    // runs. INT32_MAX + 1 itself survives only with a minus sign, as INT32_MIN.
    if (value > static_cast<int64_t>(INT32_MAX) + 1) return 0;
  }
  if (!any) return 0;
  if (negative) value = -value;
  if (value > INT32_MAX || value < INT32_MIN) return 0;
  return static_cast<int32_t>(value);
}

void ParseEarlySwitches(std::string_view line, StartupOptions& options) {
  if (std::optional<std::string_view> rest = After(line, "/serviceupdate")) {
    options.mode = StartMode::kServiceUpdate;
    // The rest after "/serviceupdate" is, for example, ":123$/opt/svc/vqr_k": colon 0 and dollar 4
    // give the pid "123". Without a colon before the "$", the pid is left as it was.
    size_t colon = rest->find(':');
    size_t dollar = rest->find('$');
    if (colon != std::string_view::npos && dollar != std::string_view::npos && colon < dollar) {
      options.service_update_pid = LeadingNumber(rest->substr(colon + 1, dollar - colon - 1));
    }
    if (dollar != std::string_view::npos) {
      // The target runs to the end of the line, blanks and any later switches included.
      options.service_update_target = std::string(rest->substr(dollar + 1));
    }
  }
  if (std::optional<std::string> pid = SwitchValue(line, "/pid:")) {
    options.parent_pid = LeadingNumber(*pid);
  }
  if (HasSwitch(line, "/serviceclient")) options.service_client = true;
}

ParseResult ParseCommandLine(std::string_view line, StartupOptions options,
                             const platform::FileSystem& files, const std::string& program_folder,
                             const std::function<bool(const std::string&)>& is_recording) {
  ParseResult result;
  StartupOptions& o = result.options;
  o = std::move(options);
  ParseEarlySwitches(line, o);
  // Only the session mode is replaced, so a "/serviceupdate" found earlier wins over "/scm".
  if (o.mode == StartMode::kSession && HasSwitch(line, "/scm")) o.mode = StartMode::kServiceControl;

  if (auto v = SwitchValue(line, "/username:")) {
    o.user_name = Cut(*v, kMaxUserName);
    o.user_name_given = true;
  }
  if (auto v = SwitchValue(line, "/aliveevent:")) o.alive_event = *v;
  if (auto v = SwitchValue(line, "/sid:")) o.session_id = LeadingNumber(*v);
  if (auto v = SwitchValue(line, "/pwd:"))
    o.session_password = Cut(std::string(Trim(*v, kSpaces)), kMaxPassword);
  if (auto v = SwitchValue(line, "/httpauth:")) {
    o.proxy_credentials = Cut(std::string(Trim(*v, kSpaces)), kMaxProxyCredentials);
  }
  if (auto v = SwitchValue(line, "/server:")) o.relay_server = Cut(*v, kMaxRelayServer);

  if (std::optional<std::string_view> rest = After(line, "/record")) {
    // The flag is set even when no folder follows or the folder is rejected.
    o.recording_requested = true;
    if (std::optional<std::string> folder = FolderValue(*rest)) {
      std::string accepted = AcceptFolder(*folder, "Record", files, result.messages);
      // A rejected folder comes back empty and is stored as such.
      if (accepted.size() <= kMaxPath) o.recording_folder = accepted;
    }
  }
  if (std::optional<std::string_view> rest = After(line, "/log")) {
    o.log_requested = true;
    if (std::optional<std::string> folder = FolderValue(*rest)) {
      o.log_folder = AcceptFolder(*folder, "Log", files, result.messages);
    }
    // /info counts only together with /log. Only the form :"text" gives the text, up to the next
    // quote or the line's end; anything else asks for it.
    if (std::optional<std::string_view> info = After(line, "/info")) {
      if (info->size() >= 2 && (*info)[0] == ':' && (*info)[1] == '"') {
        std::string_view text = info->substr(2);
        o.session_information = std::string(text.substr(0, text.find('"')));
      } else {
        o.ask_session_information = true;
      }
    }
  }
  // A rejected or absent log folder falls back to the program folder.
  if (o.log_folder.empty()) o.log_folder = program_folder;

  // The whole line may name a recording to play back.
  std::string path = StripQuotes(line);
  // The file checks come before is_recording, which may be null, so the callback only sees
  // existing paths that are not directories.
  if (o.mode == StartMode::kSession && !path.empty() && path.size() <= kMaxPath &&
      files.Exists(path) && !files.IsDirectory(path) && is_recording && is_recording(path)) {
    o.mode = StartMode::kPlayback;
    o.playback_file = path;
  }
  return result;
}

std::string RelaunchCommand::Text() const {
  std::string text;
  for (const std::string& a : argv) text += (text.empty() ? "" : " ") + a;
  for (const std::string& a : private_args) text += " " + a;
  return text;
}

RelaunchCommand BuildRestartCommand(const std::string& program_path, const StartupOptions& o) {
  RelaunchCommand c;
  c.argv = {program_path, "/sid:" + std::to_string(o.session_id),
            QuotedSwitch("/username:", o.user_name)};
  // The password goes in even when empty, as a bare "/pwd:", while "/httpauth:" goes in only when
  // set.
  c.private_args.push_back(QuotedSwitch("/pwd:", o.session_password));
  if (!o.proxy_credentials.empty()) {
    c.private_args.push_back(QuotedSwitch("/httpauth:", o.proxy_credentials));
  }
  return c;
}

RelaunchCommand BuildNewVersionCommand(const std::string& program_path, const StartupOptions& o,
                                       int own_pid) {
  RelaunchCommand c;
  c.argv = {program_path, "/sid:" + std::to_string(o.session_id)};
  if (!o.proxy_credentials.empty()) {
    c.private_args.push_back(QuotedSwitch("/httpauth:", o.proxy_credentials));
  }
  if (!o.session_password.empty()) {
    c.private_args.push_back(QuotedSwitch("/pwd:", o.session_password));
  }
  // Only a positive pid is passed on.
  if (own_pid > 0) c.argv.push_back("/pid:" + std::to_string(own_pid));
  if (o.service_client) c.argv.push_back("/serviceclient");
  // A relay named on our command line is where the session is: without it the new version would
  // look for the session at the relays of its settings.
  if (!o.relay_server.empty()) c.argv.push_back(QuotedSwitch("/server:", o.relay_server));
  return c;
}

}  // namespace vqr::app

/*
 * Finds the X display, its authority file and the user to run as for the graphical session, and
 * runs helper programs to capture their output. FindGraphicalSession tries three sources in order:
 * the configuration, then the active seat0 session read through the `run` callback of
 * SessionSources, then the lowest-numbered socket in the X socket folder. Only the last two go on
 * to FindAuthority, which scans the processes of the session's user for that display and falls
 * back to ~/.Xauthority. RunForOutput has the signature that SessionSources::run expects.
 */
#include "service/graphical_session.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace vqr::service {
namespace {

// Strips trailing newlines and spaces only, so loginctl's "--value" output such as "2\n" becomes
// "2"; leading blanks are kept.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// A null entry (unknown user or uid) returns false and leaves `s` as it was.
bool FillUser(GraphicalSession& s, const passwd* pw) {
  if (!pw) return false;
  s.uid = pw->pw_uid;
  s.gid = pw->pw_gid;
  s.user = pw->pw_name;
  s.home = pw->pw_dir;
  return true;
}

// "NAME=VALUE" entries of a process's environment.
std::optional<std::string> EnvironmentValue(const std::string& environ, std::string_view name) {
  // `environ` holds NUL-separated entries. For "DISPLAY=:0\0HOME=/h" and name "DISPLAY", the first
  // entry matches and ":0" is returned. Requiring '=' right after the name keeps "DISPLAYX=1" from
  // matching, and the size test keeps that index in range. "DISPLAY=" yields an empty string, not
  // nullopt.
  size_t at = 0;
  while (at < environ.size()) {
    const size_t end = environ.find('\0', at);
    std::string_view entry(environ.data() + at,
                           (end == std::string::npos ? environ.size() : end) - at);
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
    // The last entry may lack a trailing NUL; it is still examined before the loop ends.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return std::nullopt;
}

// The authority file that a process of `uid` names for `display`.
std::string AuthorityFromProcesses(const std::string& proc, uid_t uid, const std::string& display) {
  // Returns empty when the proc folder cannot be opened, which lets FindAuthority fall back to
  // ~/.Xauthority.
  DIR* dir = ::opendir(proc.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* e = ::readdir(dir)) {
    // Only all-digit names are process folders; entries such as "self" are skipped.
    if (!std::all_of(e->d_name, e->d_name + std::char_traits<char>::length(e->d_name),
                     [](char c) { return c >= '0' && c <= '9'; })) {
      continue;
    }
    const std::string base = proc + "/" + e->d_name;
    struct stat st {};
    // The folder's owner must be `uid`; a process that vanished between readdir and stat fails
    // stat and is skipped.
    if (::stat(base.c_str(), &st) != 0 || st.st_uid != uid) continue;
    std::ifstream in(base + "/environ", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string environ = text.str();
    // Comparing an optional with a string: nullopt never equals `display`, so processes without
    // DISPLAY are skipped. The match is exact, so ":0.0" does not match ":0".
    if (EnvironmentValue(environ, "DISPLAY") != display) continue;
    // The first process naming both the display and XAUTHORITY wins; one with the display but no
    // XAUTHORITY does not stop the scan.
    if (auto xauthority = EnvironmentValue(environ, "XAUTHORITY")) {
      found = *xauthority;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

void FindAuthority(GraphicalSession& s, const SessionSources& sources) {
  // Runs only when no authority file is set yet and a user is known.
  if (!s.xauthority.empty() || !s.uid) return;
  s.xauthority = AuthorityFromProcesses(sources.proc, *s.uid, s.display);
  // ~/.Xauthority is taken only if it exists; otherwise xauthority stays empty.
  if (s.xauthority.empty() && !s.home.empty()) {
    const std::string file = s.home + "/.Xauthority";
    if (::access(file.c_str(), F_OK) == 0) s.xauthority = file;
  }
}

std::optional<GraphicalSession> FromLogind(const SessionSources& sources) {
  // Without a run callback logind is not asked at all.
  if (!sources.run) return std::nullopt;
  auto active =
      sources.run({"loginctl", "show-seat", "seat0", "--property=ActiveSession", "--value"});
  // Empty output means seat0 has no active session.
  if (!active || Trimmed(*active).empty()) return std::nullopt;
  auto details = sources.run({"loginctl", "show-session", Trimmed(*active), "--property=Display",
                              "--property=Name", "--property=Type"});
  if (!details) return std::nullopt;
  GraphicalSession s;
  std::string user, type;
  std::istringstream lines(*details);
  // Each line is "Key=Value"; the substr offsets are the lengths of the prefixes, so "Display=:0"
  // gives ":0".
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("Display=")) s.display = line.substr(8);
    if (line.starts_with("Name=")) user = line.substr(5);
    if (line.starts_with("Type=")) type = line.substr(5);
  }
  // A session with no Display line, or whose user has no passwd entry, gives nullopt, so
  // FindGraphicalSession falls back to the X sockets.
  if (s.display.empty() || user.empty() || !FillUser(s, ::getpwnam(user.c_str()))) {
    return std::nullopt;
  }
  return s;
}

std::optional<GraphicalSession> FromXSockets(const SessionSources& sources) {
  DIR* dir = ::opendir(sources.x_sockets.c_str());
  if (!dir) return std::nullopt;
  long lowest = -1;
  while (dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    // Accepts "X" followed by one to five digits, so std::stol never overflows and names like
    // "X0-lock" are skipped. With X0, X1 and X10 present, lowest is 0 and the display is ":0".
    if (name.size() < 2 || name[0] != 'X' ||
        !std::all_of(name.begin() + 1, name.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        name.size() > 6) {
      continue;
    }
    const long number = std::stol(name.substr(1));
    if (lowest < 0 || number < lowest) lowest = number;
  }
  ::closedir(dir);
  if (lowest < 0) return std::nullopt;
  GraphicalSession s;
  s.display = ":" + std::to_string(lowest);
  struct stat st {};
  const std::string socket = sources.x_sockets + "/X" + std::to_string(lowest);
  // A server that runs as its user owns its socket; a root one tells nothing about the user.
  if (::stat(socket.c_str(), &st) == 0 && st.st_uid != 0) FillUser(s, ::getpwuid(st.st_uid));
  // When stat fails or the socket is root-owned, uid stays nullopt and the program runs as the
  // service.
  return s;
}

}  // namespace

std::optional<GraphicalSession> FindGraphicalSession(const ServiceConfig& config,
                                                     const SessionSources& sources) {
  // A configured Display wins outright. XAuthority is taken as written, even empty, with no
  // search, and an unknown User gives nullopt instead of a fallback.
  std::optional<GraphicalSession> s;
  if (std::string display = config.Get("Display"); !display.empty()) {
    s = GraphicalSession{};
    s->display = display;
    s->xauthority = config.Get("XAuthority");
    if (std::string user = config.Get("User"); !user.empty()) {
      if (!FillUser(*s, ::getpwnam(user.c_str()))) return std::nullopt;
    }
    return s;
  }
  s = FromLogind(sources);
  // FromXSockets is tried only when logind gave nothing.
  if (!s) s = FromXSockets(sources);
  if (s) FindAuthority(*s, sources);
  return s;
}

std::optional<std::string> RunForOutput(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // With O_CLOEXEC the original pipe ends close at exec; dup2 clears that flag on descriptor 1, so
  // only the child's standard output stays connected.
  if (argv.empty() || ::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  // The argument array is built before fork so the child need not allocate; the pointers remain
  // valid because `argv` outlives the exec.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    ::dup2(pipe_fds[1], 1);
    // Standard input and error go to /dev/null, so output on standard error never mixes into the
    // result.
    const int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 2);
    }
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipe_fds[1]);
  // The parent closed its write end just above; otherwise read would never see end of file.
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer, sizeof(buffer));
    // Appending stops once 64 KiB has been collected, but reading goes on until end of file so the
    // child never blocks on a full pipe.
    if (n > 0 && out.size() < 65536) out.append(buffer, static_cast<size_t>(n));
    // EINTR retries the read; any other error ends it with what was read.
    if (n == 0 || (n < 0 && errno != EINTR)) break;
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // Reaps the child, retrying when a signal interrupts the wait.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A nonzero exit, including 127 from a failed exec, or death by a signal discards the output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

}  // namespace vqr::service

/*
 * Resolves per-user folders from XDG environment variables, falling back to home-relative
 * defaults. Every returned path ends in a slash, except the empty one StateFolder gives on
 * failure. StateFolder also creates its directory with mode 0700. Desktop and documents folders
 * come from the XDG user-dirs file.
 */
#include "platform/posix/user_folders_posix.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace vqr::platform {
namespace {

// An empty path stays empty rather than becoming "/".
std::string WithSlash(std::string p) {
  if (!p.empty() && p.back() != '/') p += '/';
  return p;
}

// Creates each prefix ending in '/' plus the full path: "/a/b/" makes "/a/" then "/a/b/". An
// existing prefix is accepted, and the final stat confirms a directory exists.
bool MakeDirs(const std::string& path) {
  std::string partial;
  for (size_t i = 0; i < path.size(); ++i) {
    partial += path[i];
    if ((path[i] == '/' || i + 1 == path.size()) && partial.size() > 1) {
      if (mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
  }
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string UserFoldersPosix::HomeFolder() const {
  if (auto home = env_.Get("HOME"); home && !home->empty()) return WithSlash(*home);
  // Without HOME, the password database entry of the real user is used.
  if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return WithSlash(pw->pw_dir);
  return "/";
}

std::string UserFoldersPosix::StateFolder() {
  std::string base;
  // A relative XDG_STATE_HOME is ignored in favour of the home default.
  if (auto s = env_.Get("XDG_STATE_HOME"); s && !s->empty() && (*s)[0] == '/') {
    base = WithSlash(*s);
  } else {
    base = HomeFolder() + ".local/state/";
  }
  std::string dir = base + "velquor/";
  // Empty when the directory cannot be created or is not a directory.
  return MakeDirs(dir) ? dir : std::string();
}

std::string UserFoldersPosix::TempFolder() const {
  if (auto t = env_.Get("TMPDIR"); t && !t->empty()) return WithSlash(*t);
  return "/tmp/";
}

std::string UserFoldersPosix::UserDir(const std::string& key, const std::string& fallback) const {
  std::string home = HomeFolder();
  std::string config = home + ".config/";
  if (auto c = env_.Get("XDG_CONFIG_HOME"); c && !c->empty()) config = WithSlash(*c);
  std::ifstream in(config + "user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    // Lines not starting with key plus "=" are skipped; a missing file means no lines.
    if (line.rfind(key + "=", 0) != 0) continue;
    std::string v = line.substr(key.size() + 1);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // With home "/home/u/", "$HOME/Desktop" becomes "/home/u/Desktop".
    if (v.rfind("$HOME/", 0) == 0) v = home + v.substr(6);
    // Only absolute values are accepted; otherwise later lines are still searched.
    if (!v.empty() && v[0] == '/') return WithSlash(v);
  }
  return home + fallback + "/";
}

std::string UserFoldersPosix::DesktopFolder() const { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }

std::string UserFoldersPosix::DocumentsFolder() const {
  return UserDir("XDG_DOCUMENTS_DIR", "Documents");
}

}  // namespace vqr::platform

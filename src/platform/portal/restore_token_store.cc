/*
 * Keeps the restore token in one file under the user's state folder, whose path is fixed when the
 * store is built. Load reads at most one byte beyond the limit and accepts only one line of
 * printable characters. Save writes a temporary file beside it and renames it over the old one; an
 * empty token deletes the file.
 */
#include "platform/portal/restore_token_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace vqr::platform {
namespace {

constexpr size_t kMaxToken = 4096;

// Creates each missing folder of `path` (mode 0700).
bool MakeFolders(const std::string& path) {
  // For "/a/b", i = 2 makes "/a" and i = 4 makes "/a/b"; starting at 1 skips the root. Folders
  // that already exist keep their mode.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    const std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // Only an absolute value counts; a relative one falls through to HOME.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/velquor";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.local/state/velquor";
  return "";
}

RestoreTokenStore::RestoreTokenStore(std::string folder) {
  if (folder.empty()) folder = UserStateFolder();
  // Without a folder path_ stays empty, and Load and Save then do nothing.
  if (!folder.empty()) path_ = folder + "/screencast-restore-token";
}

std::string RestoreTokenStore::Load() const {
  if (path_.empty()) return "";
  // O_NOFOLLOW makes a symbolic link at the path fail to open.
  const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return "";
  // One byte more than the limit, so an oversized file is recognised: 5000 bytes read as 4097,
  // which is rejected.
  std::string token(kMaxToken + 1, '\0');
  size_t got = 0;
  while (got < token.size()) {
    const ssize_t n = read(fd, token.data() + got, token.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  // A token is one line of printable text; anything else is not ours.
  if (got > kMaxToken) return "";
  token.resize(got);
  while (!token.empty() && token.back() == '\n') token.pop_back();
  for (const char c : token) {
    // Spaces, newlines, control characters and bytes above 0x7e all reject the whole file.
    if (c < 0x21 || c > 0x7e) return "";
  }
  return token;
}

bool RestoreTokenStore::Save(const std::string& token) const {
  if (path_.empty()) return false;
  // A file that is already gone counts as forgotten.
  if (token.empty()) return unlink(path_.c_str()) == 0 || errno == ENOENT;
  if (token.size() > kMaxToken) return false;
  // path_ always contains a '/', as built in the constructor.
  const std::string folder = path_.substr(0, path_.rfind('/'));
  if (!MakeFolders(folder)) return false;
  // Written beside and renamed over, so that a reader never sees half a token.
  const std::string temp = path_ + ".new";
  // A leftover temporary file would make the O_EXCL open fail.
  unlink(temp.c_str());
  const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  const std::string line = token + "\n";
  bool ok = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  // fsync is evaluated before `ok`, so it and close run even after a short write.
  ok = fsync(fd) == 0 && ok;
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temp.c_str(), path_.c_str()) == 0;
  if (!ok) unlink(temp.c_str());
  return ok;
}

}  // namespace vqr::platform

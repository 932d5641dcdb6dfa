/*
 * Makes the private folder and program file using POSIX calls relative to open folder descriptors.
 * PrivateFolderBase picks the base. WritePrivateProgram opens the base and makes a randomly named
 * 0700 folder in it. It checks that this folder belongs to this user and is closed to others, then
 * creates, writes and syncs the file and marks it executable. The first failing step returns with
 * the path empty and the error set.
 */
#include "update/private_program_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/environment.h"
#include "platform/user_folders.h"

namespace vqr::update {
namespace {

// Owns one descriptor and closes it on scope exit, so each early return in WritePrivateProgram
// releases what it opened.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now; false when closing reported an error (a write that did not reach the file).
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    // Clearing fd_ first keeps the destructor from closing the same number a second time.
    return fd < 0 || close(fd) == 0;
  }

 private:
  int fd_;
};

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::string Reason(const std::string& what) { return what + ": " + std::strerror(errno); }

// Whether `path` is a folder of this user that no one else may enter.
bool PrivateFolder(const std::string& path) {
  struct stat st;
  // lstat does not follow a link, so a link to a private folder is refused as not being a folder.
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

}  // namespace

std::string PrivateFolderBase(const platform::Environment& env,
                              const platform::UserFolders& folders) {
  // A relative value is refused, so "relative" falls back to the temporary folder.
  if (auto runtime = env.Get("XDG_RUNTIME_DIR");
      runtime && runtime->starts_with("/") && PrivateFolder(*runtime)) {
    return WithSlash(*runtime);
  }
  return folders.TempFolder();
}

WrittenProgram WritePrivateProgram(const std::string& base, std::string_view program, int number) {
  WrittenProgram result;
  Fd base_fd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (base_fd.get() < 0) {
    result.error = Reason("cannot open " + base);
    return result;
  }
  // A fresh name: a folder that is there already (someone else's, or a link) is never used.
  std::random_device random;
  std::string folder;
  // Up to 16 random names are tried; only EEXIST moves on to the next name, and any other error
  // ends the call.
  for (int attempt = 0; attempt < 16 && folder.empty(); ++attempt) {
    char name[32];
    std::snprintf(name, sizeof(name), "vqr-update-%08x", static_cast<unsigned>(random()));
    if (mkdirat(base_fd.get(), name, 0700) == 0) {
      folder = name;
    } else if (errno != EEXIST) {
      result.error = Reason("cannot make a folder in " + base);
      return result;
    }
  }
  if (folder.empty()) {
    result.error = "cannot make a folder in " + base + ": every name taken";
    return result;
  }
  Fd folder_fd(
      openat(base_fd.get(), folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (folder_fd.get() < 0 || fstat(folder_fd.get(), &st) != 0 || st.st_uid != geteuid() ||
      (st.st_mode & 077) != 0) {
    result.error = Reason("the new folder " + base + folder + " is not private");
    return result;
  }
  const std::string name = "vqr_k[" + std::to_string(number) + "]";
  // O_EXCL with O_NOFOLLOW makes the file new, never an existing file or a link.
  Fd file(openat(folder_fd.get(), name.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  const std::string path = base + folder + "/" + name;
  if (file.get() < 0) {
    result.error = Reason("cannot create " + path);
    return result;
  }
  size_t written = 0;
  while (written < program.size()) {
    const ssize_t n = write(file.get(), program.data() + written, program.size() - written);
    // An interrupted write is retried, and a partial write loops for the remaining bytes.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      result.error = Reason("cannot write " + path);
      return result;
    }
    written += static_cast<size_t>(n);
  }
  // Execute permission is added only after the bytes are synced; a failing close is also an error.
  if (fsync(file.get()) != 0 || fchmod(file.get(), 0700) != 0 || !file.Close()) {
    result.error = Reason("cannot finish " + path);
    return result;
  }
  result.path = path;
  return result;
}

}  // namespace vqr::update

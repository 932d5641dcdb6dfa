/*
 * Maps the local file system for file transfer: errno values become short texts, the mount table
 * becomes a drive list, folders become sorted listings or are expanded into their files, and
 * received pieces are written in place. DriveList only parses a DriveSources, so
 * SystemDriveSources supplies the real mount table and removable probe while tests pass their own.
 * ListFolder and ExpandInto both read names through FolderNames, which sorts them with ".." first.
 * Errors travel as FileErrorText strings, and an empty string means success.
 */
#include "filetransfer/local_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>

namespace vqr::filetransfer {

std::string FileErrorText(int error_number) {
  switch (error_number) {
    case ENOENT:
      return "File not found";
    case ENOTDIR:
      return "Path not found";
    case EACCES:
    case EPERM:
    case EROFS:
      return "Permission denied";
    case EEXIST:
      return "File already exists";
    case ENOSPC:
    case EDQUOT:
      return "Disk full";
    case EIO:
      return "Device I/O error";
    case EMFILE:
    case ENFILE:
      return "Too many files";
    case ENAMETOOLONG:
    case EINVAL:
      return "Bad file name";
    case EXDEV:
      return "Rename across disks";
    case ELOOP:
    case EISDIR:
      return "Path/file access error";
    case ENODEV:
    case ENXIO:
      return "Device unavailable";
    case EBUSY:
    case ETXTBSY:
      return "File is open";
    default:
      return "Internal error";
  }
}

namespace {

// The mount table escapes blanks, tabs, new lines and backslashes as three octal digits.
std::string UnescapeMountField(std::string_view field) {
  // Each backslash followed by three octal digits becomes one byte, e.g. \040 is 4*8 = 32, a
  // blank; any other backslash is copied unchanged.
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.size() == 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        out.push_back(static_cast<char>(((digits[0] - '0') << 6) | ((digits[1] - '0') << 3) |
                                        (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool NetworkType(const std::string& type) {
  static const std::set<std::string> kTypes = {
      "nfs", "nfs4", "cifs",       "smb3",  "smbfs",       "ncpfs", "afs",
      "9p",  "ceph", "fuse.sshfs", "sshfs", "fuse.davfs2", "davfs", "glusterfs"};
  return kTypes.contains(type);
}

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') path.push_back('/');
  return path;
}

// Reads a small text file whole; empty when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

DriveSources SystemDriveSources(std::string home, std::string desktop, std::string documents) {
  DriveSources s;
  s.mounts = ReadSmallFile("/proc/self/mounts");
  // "/dev/sdb1" gives "sdb1"; the first flag file that can be read decides, and a device outside
  // /dev/ or with no readable flag counts as not removable.
  s.removable = [](const std::string& device) {
    if (!device.starts_with("/dev/")) return false;
    const std::string name = device.substr(device.rfind('/') + 1);
    // A partition's flag is its disk's: /sys/class/block/sdb1/../removable.
    for (const char* at : {"/removable", "/../removable"}) {
      const std::string flag = ReadSmallFile("/sys/class/block/" + name + at);
      if (!flag.empty()) return flag[0] == '1';
    }
    return false;
  };
  s.home = std::move(home);
  s.desktop = std::move(desktop);
  s.documents = std::move(documents);
  return s;
}

std::vector<DirEntry> DriveList(const DriveSources& sources) {
  std::vector<DirEntry> list;
  std::set<std::string> seen;
  // Drops "/" under any code but fixed, paths too long or containing "/../", and repeats; the
  // first entry wins, so "/" and home take precedence over the same path in the mount table.
  auto add = [&](std::string path, uint32_t code) {
    path = WithSlash(std::move(path));
    if (path == "/" && code != kFixedDrive) return;
    if (!FitsField(path, kNameWidth) || path.find("/../") != std::string::npos) return;
    if (!seen.insert(path).second) return;
    list.push_back({path, "", code, 0});
  };
  add("/", kFixedDrive);
  if (!sources.home.empty()) add(sources.home, kFixedDrive);
  std::istringstream lines(sources.mounts);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string device, point, type;
    if (!(fields >> device >> point >> type)) continue;
    point = UnescapeMountField(point);
    device = UnescapeMountField(device);
    if (point.empty() || point.front() != '/') continue;
    // Network is checked before optical and removable; other mounts, such as proc, tmpfs or an
    // ext4 disk the probe calls fixed, are not listed.
    if (NetworkType(type)) {
      add(point, kNetworkDrive);
    } else if (type == "iso9660" || type == "udf") {
      add(point, kOpticalDrive);
    } else if ((sources.removable && sources.removable(device)) || point.starts_with("/media/") ||
               point.starts_with("/run/media/")) {
      add(point, kRemovableDrive);
    }
  }
  // The special folders may repeat a path above; they are listed all the same.
  if (!sources.desktop.empty()) {
    // These skip add's checks, so only the length filter below applies to them.
    list.push_back({WithSlash(sources.desktop), "", kDesktopCode, 0});
  }
  if (!sources.documents.empty()) {
    list.push_back({WithSlash(sources.documents), "", kDocumentsCode, 0});
  }
  std::erase_if(list, [](const DirEntry& e) { return !FitsField(e.name, kNameWidth); });
  return list;
}

namespace {

// The names in `folder`, without "." (and without ".." unless asked), in name order; false when it
// cannot be read (errno set).
bool FolderNames(const std::string& folder, bool with_parent, std::vector<std::string>* names) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return false;
  while (const dirent* d = readdir(dir)) {
    const std::string_view name = d->d_name;
    if (name == "." || (name == ".." && !with_parent)) continue;
    names->emplace_back(name);
  }
  closedir(dir);
  // ".." comes first; the rest follow byte order, so "B" precedes "a".
  std::sort(names->begin(), names->end(), [](const std::string& a, const std::string& b) {
    if ((a == "..") != (b == "..")) return a == "..";
    return a < b;
  });
  return true;
}

}  // namespace

FolderListing ListFolder(const std::string& folder) {
  FolderListing listing;
  std::vector<std::string> names;
  if (!FolderNames(WithSlash(folder), true, &names)) {
    listing.error = FileErrorText(errno);
    return listing;
  }
  for (const std::string& name : names) {
    if (!FitsField(name, kNameWidth)) continue;
    const std::string full = WithSlash(folder) + name;
    struct stat st {};
    // stat follows links, so a link to a folder lists as a folder; for a dangling link lstat
    // describes the link itself; an item neither call can read is left out.
    if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
    DirEntry e;
    e.name = name;
    if (S_ISDIR(st.st_mode)) {
      e.code = kFolderAttribute;
    } else {
      e.code = 0x20;  // an ordinary file
      e.size = static_cast<uint64_t>(st.st_size);
    }
    // The hidden bit is added on top of the folder or file code; ".." never gets it.
    if (name.starts_with('.') && name != "..") e.code |= 0x02;  // hidden
    listing.entries.push_back(std::move(e));
  }
  return listing;
}

namespace {

// follow_link is true only for the paths given to ExpandPaths; every recursive call passes false,
// so a link to a folder inside the tree is skipped instead of walked.
void ExpandInto(const std::string& path, bool follow_link, Expansion* out) {
  if (!ListablePath(path)) {
    ++out->skipped;
    return;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    // Gone meanwhile: the sender reports it when it cannot open it.
    out->files.push_back(path);
    return;
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) {
      ++out->skipped;
      return;
    }
    if (S_ISDIR(target.st_mode) && !follow_link) {
      ++out->skipped;  // a link to a folder below the chosen items: never followed, never loops
      return;
    }
    st = target;
  }
  if (S_ISREG(st.st_mode)) {
    out->files.push_back(path);
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    ++out->skipped;  // devices, pipes and sockets are not copied
    return;
  }
  std::vector<std::string> names;
  const std::string folder = WithSlash(path);
  if (!FolderNames(folder, false, &names)) return;
  // The cut follows the sort, so the first names in order are kept: 50003 names keep 50000 and add
  // 3 to skipped.
  if (names.size() > kMaxItemsPerFolder) {
    out->skipped += names.size() - kMaxItemsPerFolder;
    names.resize(kMaxItemsPerFolder);
  }
  for (const std::string& name : names) ExpandInto(folder + name, false, out);
}

}  // namespace

Expansion ExpandPaths(const Paths& paths) {
  Expansion out;
  for (const std::string& p : paths) {
    std::string path = p;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    ExpandInto(path, true, &out);
  }
  return out;
}

Paths ExistingPaths(const Paths& paths) {
  Paths existing;
  for (const std::string& p : paths) {
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0) existing.push_back(p);
  }
  return existing;
}

std::string MakeFolderPath(std::string_view path) {
  std::string error;
  bool created_any = false;
  // Each prefix ending before a "/" past the first character is created in turn; the text after
  // the last "/" is not, so "a/b" creates only "a".
  for (size_t slash = path.find('/'); slash != std::string_view::npos;
       slash = path.find('/', slash + 1)) {
    if (slash == 0) continue;  // the root
    const std::string folder(path.substr(0, slash));
    created_any = true;
    // Each result overwrites the previous one, so only the final prefix's outcome is returned: an
    // existing parent is ignored, while an existing final folder gives "File already exists".
    error = mkdir(folder.c_str(), 0755) == 0 ? "" : FileErrorText(errno);
  }
  return created_any ? error : FileErrorText(EINVAL);
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(st.st_size);
}

std::string WritePiece(const std::string& path, uint64_t offset, std::string_view data,
                       bool last_piece) {
  // Half of off_t's maximum keeps offset plus the piece's length within off_t for any piece below
  // the other half.
  constexpr uint64_t kMaxOffset = std::numeric_limits<off_t>::max() / 2;
  if (offset > kMaxOffset) return FileErrorText(EINVAL);
  // O_NOFOLLOW makes a link as the last component fail (ELOOP, "Path/file access error"); fstat
  // then rejects anything that is not a regular file.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) return FileErrorText(errno);
  std::string error;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = FileErrorText(EISDIR);
  }
  size_t done = 0;
  while (error.empty() && done < data.size()) {
    const ssize_t n =
        pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(offset + done));
    // Interrupted writes are retried, short ones resume at done, and a zero-byte write counts as
    // an I/O error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      error = FileErrorText(n < 0 ? errno : EIO);
    else
      done += static_cast<size_t>(n);
  }
  // Cuts the file at the end of this piece: offset 3 with "er" leaves 5 bytes, while pieces that
  // are not last leave longer old content in place.
  if (error.empty() && last_piece && ftruncate(fd, static_cast<off_t>(offset + data.size())) != 0) {
    error = FileErrorText(errno);
  }
  if (close(fd) != 0 && error.empty()) error = FileErrorText(errno);
  return error;
}

}  // namespace vqr::filetransfer

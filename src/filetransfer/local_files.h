// The local file system as file transfer sees it: listings, the drive list, the expansion of
// folders into their files, existence checks, folder creation and the writing of received pieces.
// Paths are POSIX paths; a folder given to a listing ends with "/"; "" is the drive list.
//
// Thread-safe: nothing here keeps state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filetransfer/path_lists.h"
#include "filetransfer/transfer_records.h"

namespace vqr::filetransfer {

// The short English description of a failed file operation with `error_number` (errno).
std::string FileErrorText(int error_number);

// Where the drive list comes from: the mount table text (as /proc/self/mounts), whether a block
// device is removable, and the user's folders (each ending with "/", empty when unknown).
struct DriveSources {
  std::string mounts;
  std::function<bool(const std::string& device)> removable;
  std::string home;
  std::string desktop;
  std::string documents;
};
// The sources of this computer: /proc/self/mounts, /sys/block/*/removable, the home folder and the
// XDG Desktop and Documents folders.
DriveSources SystemDriveSources(std::string home, std::string desktop, std::string documents);

// The drive list: "/" and the home folder (fixed), the removable (2), optical (5) and network (4)
// file systems of the mount table, then the Desktop (1000) and Documents (1005) entries. Every name
// is a full path ending with "/"; no entry is named "..". Each path appears once.
std::vector<DirEntry> DriveList(const DriveSources& sources);

struct FolderListing {
  std::vector<DirEntry> entries;
  // The FileErrorText when the folder could not be read; entries are then empty.
  std::string error;
};
// The items of `folder` (ending with "/"): every item but "." (so ".." is there), folders with
// the folder attribute (a link to a folder lists as a folder), sizes of files. Names that do not
// fit a record are left out.
FolderListing ListFolder(const std::string& folder);

struct Expansion {
  Paths files;
  // Items left out: beyond kMaxItemsPerFolder in one folder, or names that cannot travel.
  size_t skipped = 0;
};
inline constexpr size_t kMaxItemsPerFolder = 50000;
// Files stay; folders are replaced by the files below them, recursively, in the order the folders
// list them; empty folders give nothing. Links to folders are not followed, so a tree with links
// never loops.
Expansion ExpandPaths(const Paths& paths);

// The paths that name an existing item (a dangling link counts as existing).
Paths ExistingPaths(const Paths& paths);

// Creates each folder along `path`, from the left, at every "/"; failures are ignored but the last
// one, whose text is returned ("" on success).
std::string MakeFolderPath(std::string_view path);

// Size of a regular file; nullopt when it cannot be read.
std::optional<uint64_t> FileSize(const std::string& path);

// Writes `data` at `offset` into `path`, creating it when missing and never following a link in
// its last component; only a regular file is written. With `last_piece` the file is cut after the
// data. Returns "" on success, else the FileErrorText.
std::string WritePiece(const std::string& path, uint64_t offset, std::string_view data,
                       bool last_piece);

}  // namespace vqr::filetransfer

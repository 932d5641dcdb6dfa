// LocalTable and RemoteTable: the listed items of both panes, each entry with the folder it was
// listed in ("" for the drive list). Entries are kept in slots that grow by 1000 when none is
// free; a freed slot is reused first. One lock (the table lock) guards both tables; readers get
// copies. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "filetransfer/transfer_records.h"

namespace vqr::filetransfer {

struct FileTableEntry {
  bool in_use = false;
  std::string folder;
  DirEntry item;
};

class FileTables {
 public:
  enum class Side { kLocal, kRemote };

  // Drops the entries of `folder`, then adds `items` as entries of it.
  void Replace(Side side, const std::string& folder, const std::vector<DirEntry>& items);
  // Drops the entries of `folder`.
  void Drop(Side side, const std::string& folder);
  // The items listed in `folder`, in the order of their slots.
  std::vector<DirEntry> Items(Side side, const std::string& folder) const;
  // Whether the remote drive list holds a Desktop entry; its name when it does.
  bool RemoteDesktop(std::string* name) const;
  // Slots of one table (for the growth rule).
  size_t Capacity(Side side) const;

 private:
  std::vector<FileTableEntry>& table(Side side) { return side == Side::kLocal ? local_ : remote_; }
  const std::vector<FileTableEntry>& table(Side side) const {
    return side == Side::kLocal ? local_ : remote_;
  }
  void DropLocked(std::vector<FileTableEntry>& t, const std::string& folder);

  mutable std::mutex mu_;  // the table lock: guards both tables
  std::vector<FileTableEntry> local_ = std::vector<FileTableEntry>(1000);
  std::vector<FileTableEntry> remote_ = std::vector<FileTableEntry>(1000);
};

}  // namespace vqr::filetransfer

/*
 * Keeps one slot vector per pane behind a single mutex. Replace and Drop free a folder's slots by
 * resetting them to the default entry, and Items, RemoteDesktop and Capacity read under the same
 * lock and return copies.
 */
#include "filetransfer/file_tables.h"

namespace vqr::filetransfer {

void FileTables::DropLocked(std::vector<FileTableEntry>& t, const std::string& folder) {
  for (FileTableEntry& e : t) {
    if (e.in_use && e.folder == folder) e = FileTableEntry{};
  }
}

void FileTables::Replace(Side side, const std::string& folder, const std::vector<DirEntry>& items) {
  std::lock_guard lock(mu_);
  std::vector<FileTableEntry>& t = table(side);
  DropLocked(t, folder);
  size_t slot = 0;
  for (const DirEntry& item : items) {
    while (slot < t.size() && t[slot].in_use) ++slot;
    if (slot == t.size()) t.resize(t.size() + 1000);
    t[slot] = FileTableEntry{true, folder, item};
  }
}

void FileTables::Drop(Side side, const std::string& folder) {
  std::lock_guard lock(mu_);
  DropLocked(table(side), folder);
}

std::vector<DirEntry> FileTables::Items(Side side, const std::string& folder) const {
  std::lock_guard lock(mu_);
  std::vector<DirEntry> items;
  for (const FileTableEntry& e : table(side)) {
    if (e.in_use && e.folder == folder) items.push_back(e.item);
  }
  return items;
}

bool FileTables::RemoteDesktop(std::string* name) const {
  std::lock_guard lock(mu_);
  for (const FileTableEntry& e : remote_) {
    // Only entries of the drive list, kept under the empty folder, are searched.
    if (e.in_use && e.folder.empty() && e.item.code == kDesktopCode) {
      *name = e.item.name;
      return true;
    }
  }
  return false;
}

size_t FileTables::Capacity(Side side) const {
  std::lock_guard lock(mu_);
  return table(side).size();
}

}  // namespace vqr::filetransfer

/*
 * Keeps the list of entries in memory beside the files in the session folder, all under one mutex.
 * Upload checks name and range, charges only newly received bytes to the session limit and the
 * shared disk budget through TakeBytes, and writes them with pwrite at their offset; Download
 * reads complete entries with pread. Remove, RemoveAll and the destructor return the charged bytes
 * through GiveBytes.
 */
#include "relay/fileboard.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "protocol/fileboard_records.h"
#include "relay/hex_name.h"

namespace vqr::relay {
namespace {

constexpr std::string_view kIncomplete = ".incomplete";

// For a running upload with 100 bytes received this gives "a.txt.incomplete:100".
std::string ListEntryText(std::string_view name, bool complete, uint32_t size) {
  std::string out(name);
  if (!complete) out += kIncomplete;
  out += ':';
  out += std::to_string(size);
  return out;
}

// Writes all of `data` at `offset`; false on any failure.
bool WriteAt(const std::filesystem::path& path, uint32_t offset, std::string_view data,
             bool create) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CLOEXEC | (create ? O_CREAT | O_TRUNC : 0), 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, offset + done);
    // A write of 0 bytes or an error stops the loop, and the short count returns false.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  return ::close(fd) == 0 && done == data.size();
}

bool ReadAt(const std::filesystem::path& path, uint32_t offset, size_t length, std::string* out) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out->assign(length, '\0');
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(fd, out->data() + done, length - done, offset + done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return done == length;
}

}  // namespace

std::string_view FileboardErrorText(FileboardError error) {
  switch (error) {
    case FileboardError::kNone:
      return "";
    case FileboardError::kBadName:
      return "invalid file name";
    case FileboardError::kBadRange:
      return "piece outside the file";
    case FileboardError::kTooLarge:
      return "file too large";
    case FileboardError::kFull:
      return "fileboard full";
    case FileboardError::kExists:
      return "file exists";
    case FileboardError::kNotFound:
      return "file not found";
    case FileboardError::kNotComplete:
      return "file not complete";
    case FileboardError::kStorage:
      return "storage error";
    case FileboardError::kNotUploader:
      return "file is being uploaded by another participant";
  }
  return "";
}

bool IsValidBoardName(std::string_view name) {
  if (name.empty() || name.size() >= protocol::kBoardNameSize) return false;
  for (unsigned char c : name) {
    // ':' and ';' are refused because the list text uses them as separators.
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == ';') return false;
  }
  if (name.find("..") != std::string_view::npos) return false;
  return !name.ends_with(kIncomplete);
}

Fileboard::Fileboard(std::filesystem::path folder, FileboardLimits limits, ByteBudget* disk)
    : folder_(std::move(folder)), limits_(limits), disk_(disk) {}

// RemoveAll leaves received_ at 0, so the destructor returns nothing twice; without RemoveAll it
// returns the board's bytes to the shared budget.
Fileboard::~Fileboard() { GiveBytes(received_); }

bool Fileboard::TakeBytes(uint64_t n) {
  // The session limit is checked first, so a session refusal takes nothing from the shared budget.
  if (received_ + n > limits_.max_session_bytes) return false;
  if (disk_ != nullptr && !disk_->TryTake(n)) return false;
  received_ += n;
  return true;
}

void Fileboard::GiveBytes(uint64_t n) {
  if (disk_ != nullptr) disk_->Give(n);
  received_ -= n;
}

std::filesystem::path Fileboard::PathOf(std::string_view name) const {
  return folder_ / HexName(name);
}

Fileboard::Entry* Fileboard::Find(std::string_view name) {
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.name == name; });
  return it == entries_.end() ? nullptr : &*it;
}

const Fileboard::Entry* Fileboard::Find(std::string_view name) const {
  return const_cast<Fileboard*>(this)->Find(name);
}

Fileboard::UploadOutcome Fileboard::Upload(std::string_view name, uint32_t total, uint32_t offset,
                                           std::string_view piece, uint32_t uploader) {
  UploadOutcome out;
  if (!IsValidBoardName(name)) return {FileboardError::kBadName};
  if (total > limits_.max_file_bytes) return {FileboardError::kTooLarge};
  // 64 bits keep offset plus size from wrapping: offset 4294967000 with 500 bytes ends at
  // 4294967500, above any uint32_t total.
  const uint64_t end = uint64_t{offset} + piece.size();
  if (total == 0 || piece.empty() || end > total) return {FileboardError::kBadRange};

  std::lock_guard lock(mu_);
  Entry* entry = Find(name);
  if (entry == nullptr) {
    if (offset != 0) return {FileboardError::kBadRange};
    const size_t listed = ListTextLocked().size();
    // Room is kept for a separator, the name, the .incomplete mark, the colon and 10 digits, the
    // widest uint32_t: "a.txt" after a non-empty list needs 1 + 5 + 11 + 1 + 10 = 28 bytes.
    const size_t needed = (listed ? 1 : 0) + name.size() + kIncomplete.size() + 1 + 10;
    if (listed + needed >= protocol::kBoardListTextSize || !TakeBytes(end)) {
      return {FileboardError::kFull};
    }
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (!WriteAt(PathOf(name), 0, piece, /*create=*/true)) {
      // The partly written file is removed and its charge returned, leaving nothing counted for an
      // unlisted file.
      std::filesystem::remove(PathOf(name), ec);
      GiveBytes(end);
      return {FileboardError::kStorage};
    }
    entries_.push_back(
        {std::string(name), total, static_cast<uint32_t>(end), uploader, end == total});
    out.list_changed = true;
    out.completed = end == total;
    return out;
  }
  // The total announced with the first piece must repeat for complete and running entries alike.
  if (entry->total != total) return {FileboardError::kBadRange};
  if (entry->complete) {
    // A retried piece whose answer was lost; a new upload of the name starts at 0.
    return {offset > 0 ? FileboardError::kNone : FileboardError::kExists};
  }
  if (entry->uploader != uploader) return {FileboardError::kNotUploader};
  // A piece past received would leave a gap.
  if (offset > entry->received) return {FileboardError::kBadRange};
  // Only bytes past received are charged: with 100 received, 100 bytes at offset 50 charge 50, and
  // a repeat of bytes 0 to 100 charges 0.
  const uint64_t more = end > entry->received ? end - entry->received : 0;
  if (!TakeBytes(more)) return {FileboardError::kFull};
  if (!WriteAt(PathOf(name), offset, piece, /*create=*/false)) {
    GiveBytes(more);
    return {FileboardError::kStorage};
  }
  // max keeps a repeated piece ending below received from shrinking it.
  entry->received = std::max(entry->received, static_cast<uint32_t>(end));
  if (entry->received == entry->total) {
    entry->complete = true;
    out.list_changed = true;
    out.completed = true;
  }
  return out;
}

FileboardError Fileboard::Download(std::string_view name, uint32_t offset, size_t max,
                                   uint32_t* total, std::string* piece) const {
  std::lock_guard lock(mu_);
  const Entry* entry = Find(name);
  if (entry == nullptr) return FileboardError::kNotFound;
  if (!entry->complete) return FileboardError::kNotComplete;
  if (offset > entry->total) return FileboardError::kBadRange;
  *total = entry->total;
  // Fewer than max at the file's end: total 1000, offset 900 and max 4096 give 100 bytes; offset
  // equal to total gives an empty piece.
  const size_t n = std::min<size_t>(max, entry->total - offset);
  if (!ReadAt(PathOf(name), offset, n, piece)) return FileboardError::kStorage;
  return FileboardError::kNone;
}

std::string Fileboard::ListTextLocked() const {
  std::string text;
  for (const Entry& e : entries_) {
    if (!text.empty()) text += ';';
    text += ListEntryText(e.name, e.complete, e.complete ? e.total : e.received);
  }
  return text;
}

std::string Fileboard::ListText() const {
  std::lock_guard lock(mu_);
  return ListTextLocked();
}

FileboardError Fileboard::Remove(std::string_view name) {
  std::lock_guard lock(mu_);
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.name == name; });
  if (it == entries_.end()) return FileboardError::kNotFound;
  std::error_code ec;
  std::filesystem::remove(PathOf(name), ec);
  // The received bytes are returned whether the entry was complete or running; a failed file
  // removal is ignored.
  GiveBytes(it->received);
  entries_.erase(it);
  return FileboardError::kNone;
}

void Fileboard::RemoveAll() {
  std::lock_guard lock(mu_);
  entries_.clear();
  // All received bytes go back under the lock, then the folder is deleted with errors ignored.
  GiveBytes(received_);
  std::error_code ec;
  std::filesystem::remove_all(folder_, ec);
}

size_t Fileboard::files() const {
  std::lock_guard lock(mu_);
  return entries_.size();
}

}  // namespace vqr::relay

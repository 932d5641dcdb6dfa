// One session's fileboard: files that participants upload in pieces and download again, kept on
// disk in the session's own folder (created with the first upload, deleted by RemoveAll when the
// session ends). File names on disk are the hex form of the board names, so no name a client sends
// ever becomes part of a path. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "relay/byte_budget.h"

namespace vqr::relay {

struct FileboardLimits {
  uint64_t max_file_bytes = 64ull << 20;
  uint64_t max_session_bytes = 256ull << 20;
};

enum class FileboardError {
  kNone,
  kBadName,   // empty, a path separator, "..", a control character, ":" or ";"
  kBadRange,  // piece outside the announced total, out of order, or total changed
  kTooLarge,  // the announced total exceeds the per-file limit
  kFull,      // the session's or the relay's byte limit or the list text would be exceeded
  kExists,    // a complete file of that name is on the board
  kNotFound,
  kNotComplete,  // the upload is still running
  kStorage,      // the disk refused
  kNotUploader,  // a piece of a running upload from another participant than its uploader
};

// The error text that goes back in the answer.
std::string_view FileboardErrorText(FileboardError error);

// A name the board accepts: 1 to 63 bytes, none of "/", "\", ":", ";", no control character, no
// "..", and not ending in ".incomplete" (the list's own mark).
bool IsValidBoardName(std::string_view name);

class Fileboard {
 public:
  // `disk` (may be null) is the relay-wide cap on fileboard bytes, shared by every session's
  // board; it must outlive the board.
  Fileboard(std::filesystem::path folder, FileboardLimits limits, ByteBudget* disk = nullptr);
  ~Fileboard();

  struct UploadOutcome {
    FileboardError error = FileboardError::kNone;
    bool list_changed = false;  // a new file appeared or a file became complete
    bool completed = false;
  };
  // Stores a piece of `name`, whose whole length is `total`, from participant `uploader`. The
  // first piece starts at offset 0; later ones, from the same participant only, continue where
  // the received bytes end or repeat bytes already received (a retried request). A piece for a
  // complete file with the same total at an offset above 0 is a retry and succeeds without
  // writing. The limits count the bytes received, not the totals announced.
  UploadOutcome Upload(std::string_view name, uint32_t total, uint32_t offset,
                       std::string_view piece, uint32_t uploader = 0);

  // Reads up to `max` bytes of a complete file from `offset` (at most its total).
  FileboardError Download(std::string_view name, uint32_t offset, size_t max, uint32_t* total,
                          std::string* piece) const;

  // "name:size" entries joined by ";" in upload order; running uploads as
  // "name.incomplete:bytes so far".
  std::string ListText() const;

  FileboardError Remove(std::string_view name);
  // Deletes every file and the folder.
  void RemoveAll();

  size_t files() const;

 private:
  struct Entry {
    std::string name;
    uint32_t total = 0;
    uint32_t received = 0;
    uint32_t uploader = 0;
    bool complete = false;
  };
  std::filesystem::path PathOf(std::string_view name) const;
  Entry* Find(std::string_view name);
  const Entry* Find(std::string_view name) const;
  std::string ListTextLocked() const;

  const std::filesystem::path folder_;
  // Takes `n` more received bytes from the session's and the relay's limits.
  bool TakeBytes(uint64_t n);
  void GiveBytes(uint64_t n);

  const FileboardLimits limits_;
  ByteBudget* const disk_;
  mutable std::mutex mu_;  // guards entries_, received_ and the files on disk
  std::vector<Entry> entries_;
  uint64_t received_ = 0;  // sum of the bytes received of all entries
};

}  // namespace vqr::relay

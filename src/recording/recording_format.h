// The recording file: an optional program image, the magic "VQRV2REC", one event record per
// recorded message, the end record, and for self-playing files a 12-byte trailer ("VQRV2REC" and
// the image length E). All numbers little-endian.
//
//   event record: marker 0 (4), seconds since the start (IEEE double, 8), local date and time
//                 (eight 16-bit fields, 16), message type (4), length n (4), n message bytes
//   end record:   marker -1 (4), seconds since the start (8), 24 zero bytes
//
// A file is a recording when it starts with the magic (a plain recording, ".vq2"), or when it is a
// self-playing program: it starts with the ELF mark, ends with a trailer whose E points inside the
// file at the magic. The file name plays no part, so a renamed file still plays.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vqr::recording {

inline constexpr std::string_view kMagic = "VQRV2REC";
inline constexpr size_t kMagicSize = 8;
inline constexpr size_t kRecordHeaderSize = 36;
inline constexpr size_t kEndRecordSize = 36;
inline constexpr size_t kTrailerSize = 12;
// The only message types a recording holds: screen messages and cursor messages.
inline constexpr int32_t kScreenType = 2;
inline constexpr int32_t kCursorType = 128;

inline bool IsRecordedType(int32_t type) { return type == kScreenType || type == kCursorType; }

// The local date and time field of an event record.
struct LocalDateTime {
  uint16_t year = 0, month = 0, day_of_week = 0, day = 0;
  uint16_t hour = 0, minute = 0, second = 0, millisecond = 0;
  bool operator==(const LocalDateTime&) const = default;
};

// The wall clock's local time now.
LocalDateTime LocalDateTimeNow();

// The 36-byte header of an event record (the message bytes follow it).
std::string EncodeRecordHeader(double seconds, const LocalDateTime& when, int32_t type,
                               uint32_t length);
std::string EncodeEndRecord(double seconds);
std::string EncodeTrailer(uint32_t image_length);

// One step of a walk through the event records (the bytes after the magic).
struct RecordStep {
  enum class Kind {
    kRecord,  // a record whose bytes lie wholly inside the data
    kEnd,     // the end record, or at most 36 bytes left: the recording ends here
    kCut,     // a record header whose bytes run past the data: the recording ends here too
  };
  Kind kind = Kind::kEnd;
  double seconds = 0;
  LocalDateTime when;
  int32_t type = 0;
  std::span<const uint8_t> bytes;
  size_t next = 0;  // offset of the following record (kRecord only)
};

// Reads the record at `offset` of `data` (the bytes after the magic).
RecordStep ReadRecordAt(std::span<const uint8_t> data, size_t offset);

// Where the event records of a file lie.
struct RecordingExtent {
  uint64_t begin = 0;  // first byte after the magic
  uint64_t end = 0;    // end of the records (before the trailer of a self-playing file)
  bool self_playing = false;
  uint32_t image_length = 0;  // E; 0 for a plain recording
};

// Finds the recording in a file of `size` bytes, reading pieces through `read` (offset, count;
// returns fewer bytes at the end or on failure). std::nullopt: no recording.
std::optional<RecordingExtent> FindRecording(
    uint64_t size, const std::function<std::string(uint64_t offset, size_t count)>& read);
std::optional<RecordingExtent> FindRecording(std::span<const uint8_t> file);

// Looks at the file's head and tail only: whether `path` is a recording.
std::optional<RecordingExtent> ProbeRecordingFile(const std::string& path);

struct LoadedRecording {
  RecordingExtent extent;
  std::vector<uint8_t> data;  // the event records: from after the magic to before any trailer
};

// Reads the recording of `path` into memory; std::nullopt when the file cannot be read or is no
// recording.
std::optional<LoadedRecording> LoadRecording(const std::string& path);

}  // namespace vqr::recording

/*
 * Encodes and decodes the recording file format described in its header: record headers, end
 * records, trailers, and a one-record-at-a-time walk over the event records. FindRecording decides
 * from bytes alone whether a file holds a recording and where its records lie; it reads through a
 * callback, so the same check runs on an in-memory buffer or on an open descriptor read with
 * pread. ProbeRecordingFile reads only the few pieces the check needs, while LoadRecording then
 * reads the found extent into memory.
 */
#include "recording/recording_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>

#include "app/le_bytes.h"

namespace vqr::recording {
namespace {

constexpr std::string_view kElfMark =
    "\x7f"
    "ELF";

// The double is stored as its raw 64-bit pattern, so ReadRecordAt recovers the exact value with
// bit_cast.
void StoreDouble(std::string& b, size_t at, double v) {
  StoreU64(b, at, std::bit_cast<uint64_t>(v));
}

// Reads exactly at `offset` from an open descriptor; fewer bytes at the end or on failure.
std::string ReadAt(int fd, uint64_t offset, size_t count) {
  std::string out(count, '\0');
  size_t done = 0;
  while (done < count) {
    // pread may return fewer bytes than asked and does not move the descriptor's offset, so pieces
    // can be read in any order.
    const ssize_t n = pread(fd, out.data() + done, count - done, static_cast<off_t>(offset + done));
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  out.resize(done);
  return out;
}

// Opens a regular file for reading; -1 for anything else (a folder, a device, a missing file).
int OpenRegular(const std::string& path, uint64_t* size) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st {};
  // fstat runs on the opened descriptor, so the type checked is that of the file that will be
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return fd;
}

}  // namespace

LocalDateTime LocalDateTimeNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  // Whole seconds go through time_t; the milliseconds come from the same time point's remainder.
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm tm{};
  // localtime_r fills `tm` in place rather than returning a shared buffer.
  localtime_r(&t, &tm);
  LocalDateTime d;
  // tm counts years from 1900 and months from 0, hence the offsets; tm_wday counts from Sunday as
  // 0.
  d.year = static_cast<uint16_t>(tm.tm_year + 1900);
  d.month = static_cast<uint16_t>(tm.tm_mon + 1);
  d.day_of_week = static_cast<uint16_t>(tm.tm_wday);
  d.day = static_cast<uint16_t>(tm.tm_mday);
  d.hour = static_cast<uint16_t>(tm.tm_hour);
  d.minute = static_cast<uint16_t>(tm.tm_min);
  d.second = static_cast<uint16_t>(tm.tm_sec);
  // A time before the epoch gives a negative remainder, which is stored as 0.
  d.millisecond = static_cast<uint16_t>(ms < 0 ? 0 : ms);
  return d;
}

std::string EncodeRecordHeader(double seconds, const LocalDateTime& when, int32_t type,
                               uint32_t length) {
  // Layout: marker at 0 (4), seconds at 4 (8), eight date fields at 12 (16), type at 28 (4),
  // length at 32 (4), 36 bytes.
  std::string b(kRecordHeaderSize, '\0');
  StoreI32(b, 0, 0);
  StoreDouble(b, 4, seconds);
  const uint16_t fields[8] = {when.year, when.month,  when.day_of_week, when.day,
                              when.hour, when.minute, when.second,      when.millisecond};
  for (size_t i = 0; i < 8; ++i) StoreU16(b, 12 + i * 2, fields[i]);
  StoreI32(b, 28, type);
  StoreU32(b, 32, length);
  return b;
}

std::string EncodeEndRecord(double seconds) {
  // Only the marker and the time are set; the other 24 bytes stay zero from the constructor.
  std::string b(kEndRecordSize, '\0');
  StoreI32(b, 0, -1);
  StoreDouble(b, 4, seconds);
  return b;
}

std::string EncodeTrailer(uint32_t image_length) {
  std::string b(kMagic);
  // The 8-byte magic grows to 12 bytes, leaving 4 for the image length at offset 8.
  b.resize(kTrailerSize);
  StoreU32(b, 8, image_length);
  return b;
}

RecordStep ReadRecordAt(std::span<const uint8_t> data, size_t offset) {
  RecordStep step;
  // At most a header's worth left (or none at all): no record can follow.
  if (offset > data.size() || data.size() - offset <= kRecordHeaderSize) return step;
  const std::span<const uint8_t> h = data.subspan(offset, kRecordHeaderSize);
  // Any nonzero marker ends the walk, not only -1; the step keeps its default kind kEnd.
  if (LoadI32(h, 0) != 0) return step;  // the end record
  step.seconds = std::bit_cast<double>(LoadU64(h, 4));
  uint16_t f[8];
  for (size_t i = 0; i < 8; ++i) f[i] = LoadU16(h, 12 + i * 2);
  step.when = {f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  step.type = LoadI32(h, 28);
  const uint32_t length = LoadU32(h, 32);
  const size_t left = data.size() - offset - kRecordHeaderSize;
  // The header fields are already filled in, so a kCut step still shows the cut record's time and
  // type.
  if (length > left) {
    step.kind = RecordStep::Kind::kCut;
    return step;
  }
  step.kind = RecordStep::Kind::kRecord;
  step.bytes = data.subspan(offset + kRecordHeaderSize, length);
  step.next = offset + kRecordHeaderSize + length;
  return step;
}

std::optional<RecordingExtent> FindRecording(
    uint64_t size, const std::function<std::string(uint64_t, size_t)>& read) {
  // A file shorter than the magic cannot be either kind.
  if (size < kMagicSize) return std::nullopt;
  const std::string head = read(0, kMagicSize);
  // Plain recording: records run from byte 8 to the end of the file and there is no trailer.
  if (head == kMagic) return RecordingExtent{kMagicSize, size, false, 0};
  // A self-playing program: our own program file, then the recording, then the trailer.
  if (size < kTrailerSize + kMagicSize || head.compare(0, kElfMark.size(), kElfMark) != 0) {
    return std::nullopt;
  }
  const std::string tail = read(size - kTrailerSize, kTrailerSize);
  // A short read of the tail rejects the file as well.
  if (tail.size() != kTrailerSize || std::string_view(tail).substr(0, kMagicSize) != kMagic) {
    return std::nullopt;
  }
  const uint32_t image = LoadU32(std::string_view(tail), 8);
  // The image is at least the ELF mark, and the magic lies wholly before the trailer.
  if (image < kElfMark.size() || uint64_t{image} + kMagicSize > size - kTrailerSize) {
    return std::nullopt;
  }
  if (read(image, kMagicSize) != kMagic) return std::nullopt;
  // Example: E = 1004 gives records from 1012 up to the trailer's first byte.
  return RecordingExtent{uint64_t{image} + kMagicSize, size - kTrailerSize, true, image};
}

std::optional<RecordingExtent> FindRecording(std::span<const uint8_t> file) {
  return FindRecording(file.size(), [file](uint64_t offset, size_t count) {
    // Reads outside the buffer come back short or empty, as the callback's contract requires.
    if (offset >= file.size()) return std::string();
    const size_t n = std::min<uint64_t>(count, file.size() - offset);
    return std::string(reinterpret_cast<const char*>(file.data() + offset), n);
  });
}

std::optional<RecordingExtent> ProbeRecordingFile(const std::string& path) {
  uint64_t size = 0;
  const int fd = OpenRegular(path, &size);
  if (fd < 0) return std::nullopt;
  std::optional<RecordingExtent> extent = FindRecording(
      size, [fd](uint64_t offset, size_t count) { return ReadAt(fd, offset, count); });
  close(fd);
  return extent;
}

std::optional<LoadedRecording> LoadRecording(const std::string& path) {
  uint64_t size = 0;
  const int fd = OpenRegular(path, &size);
  if (fd < 0) return std::nullopt;
  std::optional<LoadedRecording> loaded;
  std::optional<RecordingExtent> extent = FindRecording(
      size, [fd](uint64_t offset, size_t count) { return ReadAt(fd, offset, count); });
  // The extent must fit in size_t before the buffer can be sized for it.
  if (extent && extent->end - extent->begin <= SIZE_MAX) {
    LoadedRecording r;
    r.extent = *extent;
    r.data.resize(static_cast<size_t>(extent->end - extent->begin));
    size_t done = 0;
    while (done < r.data.size()) {
      const ssize_t n = pread(fd, r.data.data() + done, r.data.size() - done,
                              static_cast<off_t>(extent->begin + done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A short read leaves `loaded` empty, so a file that shrinks while being read gives
    // std::nullopt.
    if (done == r.data.size()) loaded = std::move(r);
  }
  close(fd);
  return loaded;
}

}  // namespace vqr::recording

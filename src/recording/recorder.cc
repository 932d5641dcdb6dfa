#include "recording/recorder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace vqr::recording {
namespace {

constexpr mode_t kPlainMode = 0600;    // the customer's screen: the owner only
constexpr mode_t kProgramMode = 0700;  // a self-playing recording is started by its owner

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Copies `from` (from `offset` to its end) to `to`; false with errno set on failure.
bool CopyFrom(int from, uint64_t offset, int to) {
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = pread(from, buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, std::string_view(buffer.data(), static_cast<size_t>(n)))) return false;
    offset += static_cast<uint64_t>(n);
  }
}

// Creates (or empties) a file we write: never through a symbolic link, and with `mode` even when
// it existed with another one.
int CreateTarget(const std::string& path, mode_t mode) {
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return -1;
  if (fchmod(fd, mode) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

std::string TempFolder(const std::string& given) {
  if (!given.empty()) return given;
  const char* tmp = std::getenv("TMPDIR");
  return tmp != nullptr && *tmp != '\0' ? std::string(tmp) : std::string("/tmp");
}

}  // namespace

bool IsPlainRecordingName(std::string_view name) {
  if (name.size() < 4) return false;
  std::string end(name.substr(name.size() - 4));
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".vq2";
}

Recorder::Recorder(const app::TextTable& texts, RecorderOptions options, RecorderHooks hooks)
    : texts_(texts), options_(std::move(options)), hooks_(std::move(hooks)) {}

Recorder::~Recorder() {
  std::lock_guard lock(lock_);
  if (working_.fd >= 0) close(working_.fd);
  if (working_.temporary) unlink(working_.path.c_str());
}

double Recorder::Now() const {
  if (options_.monotonic_seconds) return options_.monotonic_seconds();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Recorder::Error(const char* key, int error_number) {
  if (hooks_.show_error) hooks_.show_error(texts_.LookupText(key) + std::to_string(error_number));
}

bool Recorder::IsRecording(const std::string& path) { return ProbeRecordingFile(path).has_value(); }

bool Recorder::Start(const std::string& name, bool with_image) {
  {
    std::lock_guard lock(lock_);
    if (working_.fd >= 0) return false;
    // The program image first: without it the recording still runs, as a plain one.
    int image = -1;
    if (with_image) {
      image = options_.program_image.empty()
                  ? -1
                  : open(options_.program_image.c_str(), O_RDONLY | O_CLOEXEC);
      if (image < 0) Error("RECEXEERR", options_.program_image.empty() ? ENOENT : errno);
    }
    Working w;
    w.with_image = image >= 0;
    if (name.empty()) {
      std::string pattern = TempFolder(options_.temp_folder);
      if (pattern.back() != '/') pattern += '/';
      pattern += "vqrrecord-XXXXXX";
      // mkstemp makes a new file (never an existing one or a link) with mode 0600.
      w.fd = mkostemp(pattern.data(), O_CLOEXEC);
      w.temporary = true;
      w.path = pattern;
    } else {
      w.fd = CreateTarget(name, w.with_image ? kProgramMode : kPlainMode);
      w.path = name;
    }
    if (w.fd < 0) {
      const int error = errno;
      if (image >= 0) close(image);
      Error("RECOPENERR", error);
      return false;
    }
    if (image >= 0) {
      CopyFrom(image, 0, w.fd);  // write failures while recording are not reported
      close(image);
      const off_t end = lseek(w.fd, 0, SEEK_END);
      w.image_length = end > 0 ? static_cast<uint64_t>(end) : 0;
      // A trailer holds E in 32 bits: a larger program cannot lead a recording.
      if (w.image_length > UINT32_MAX || w.image_length == 0) {
        w.with_image = false;
        w.image_length = 0;
        (void)!ftruncate(w.fd, 0);
        lseek(w.fd, 0, SEEK_SET);
      }
    }
    WriteAll(w.fd, kMagic);
    w.start = Now();
    working_ = std::move(w);
    standard_ = std::make_unique<StandardForm>();
    recording_ = true;
  }
  if (hooks_.changed) hooks_.changed(true);
  if (hooks_.full_picture) hooks_.full_picture();
  return true;
}

void Recorder::RecordMessage(int32_t type, std::string_view bytes) {
  if (!IsRecordedType(type) || !recording_.load() || bytes.size() > UINT32_MAX) return;
  const LocalDateTime when = options_.local_time ? options_.local_time() : LocalDateTimeNow();
  std::lock_guard lock(lock_);
  if (working_.fd < 0) return;
  // Millisecond resolution, counted on the monotonic clock: past midnight or after the wall
  // clock was set back the times still grow.
  const double seconds = std::round((Now() - working_.start) * 1000.0) / 1000.0;
  if (type == kScreenType && standard_ != nullptr) {
    const std::optional<std::vector<uint8_t>> standard =
        standard_->Convert({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    if (!standard || standard->size() > UINT32_MAX) return;
    WriteAll(working_.fd,
             EncodeRecordHeader(seconds, when, type, static_cast<uint32_t>(standard->size())));
    WriteAll(working_.fd, {reinterpret_cast<const char*>(standard->data()), standard->size()});
    return;
  }
  WriteAll(working_.fd,
           EncodeRecordHeader(seconds, when, type, static_cast<uint32_t>(bytes.size())));
  WriteAll(working_.fd, bytes);
}

void Recorder::Stop() {
  Working w;
  {
    std::lock_guard lock(lock_);
    w = std::move(working_);
    working_ = Working{};
    recording_ = false;
    if (w.fd < 0) return;
    WriteAll(w.fd, EncodeEndRecord(std::round((Now() - w.start) * 1000.0) / 1000.0));
    if (!w.temporary && w.with_image) {
      WriteAll(w.fd, EncodeTrailer(static_cast<uint32_t>(w.image_length)));
    }
  }
  if (hooks_.changed) hooks_.changed(false);
  if (w.temporary) {
    Save(w);
    unlink(w.path.c_str());
  }
  close(w.fd);
}

void Recorder::Toggle() {
  if (recording()) {
    Stop();
  } else {
    Start("", true);
  }
}

void Recorder::Save(const Working& w) {
  if (!hooks_.ask_save_name) return;
  const std::optional<std::string> name =
      hooks_.ask_save_name({texts_.LookupText("RECEXE"), texts_.LookupText("RECVQ2")});
  if (!name || name->empty()) return;  // cancelled: the recording is discarded
  // Without a program image in the working file there is nothing to make a program of.
  const bool self_playing = w.with_image && !IsPlainRecordingName(*name);
  const int fd = CreateTarget(*name, self_playing ? kProgramMode : kPlainMode);
  if (fd < 0) {
    Error("VQRSAVEERR", errno);
    return;
  }
  bool ok = CopyFrom(w.fd, self_playing ? 0 : w.image_length, fd);
  if (ok && self_playing) ok = WriteAll(fd, EncodeTrailer(static_cast<uint32_t>(w.image_length)));
  const int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
  }
  if (!ok) {
    Error("VQRSAVEERR", error);
    unlink(name->c_str());  // a cut copy would look like a damaged recording
  }
}

}  // namespace vqr::recording

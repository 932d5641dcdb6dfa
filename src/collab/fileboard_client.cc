/*
 * Lists, uploads, downloads and removes files on the fileboard through session relay requests,
 * each headed by this participant's IDs. Listing and removal run on the caller's thread. An upload
 * or download runs on one worker thread at a time: StartWorker claims it by moving state_ away
 * from idle, and FileboardWorker releases it and then reports the outcome. Uploads encrypt the
 * whole file and send it in kFileboardPiece slices, while downloads gather pieces up to the
 * announced total, then decrypt and write. mu_ guards the table, the shown count and the worker
 * handle.
 */
#include "collab/fileboard_client.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/cp1252.h"
#include "protocol/fileboard_records.h"
#include "protocol/request_header.h"

namespace vqr::collab {
namespace {

constexpr char kUploadNetworkError[] = "Network error";
constexpr char kUploadCancelled[] = "Operation was cancelled by the user.";

// Uses the C library's message text for an errno value.
std::string FileErrorText(int error) { return std::strerror(error); }

// The last component of a local path.
std::string LastComponent(const std::string& path) {
  // A path without a slash is taken whole; "a/b/c.txt" gives "c.txt".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Reads the whole file; false with errno set on failure.
bool ReadWhole(int fd, std::string* out) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0) {
      // A read interrupted by a signal is retried rather than treated as a failure.
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return true;
    out->append(buffer, static_cast<size_t>(n));
  }
}

bool WriteWhole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A partial write is resumed from where it stopped.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// A request head with this participant's IDs.
protocol::RequestHeader HeaderFor(session::SessionRequests& requests, int type) {
  const session::SessionIds ids = requests.membership().ids();
  return protocol::RequestHeader{static_cast<int16_t>(type), static_cast<uint32_t>(ids.session_id),
                                 ids.token, static_cast<uint32_t>(ids.participant_id)};
}

}  // namespace

FileboardClient::FileboardClient(session::SessionRequests& requests, const wire::Cipher& cipher,
                                 const app::TextTable& texts, FileboardObserver* observer)
    : requests_(requests), cipher_(cipher), texts_(texts), observer_(observer) {}

FileboardClient::~FileboardClient() {
  CancelFileboardTransfer();
  WaitForTransfer();
}

bool FileboardClient::FetchFileboardList() {
  const session::RelayReply reply = requests_.Send(
      HeaderFor(requests_, protocol::kFileboardList).Encode(), protocol::kFileboardList);
  if (!reply.accepted()) return false;
  std::optional<protocol::ListAnswer> answer = protocol::ListAnswer::Decode(reply.answer);
  if (!answer) return false;
  std::vector<FileboardEntry> table = ParseFileboardList(answer->text);
  bool grew = false;
  {
    std::lock_guard lock(mu_);
    // Growth is judged against the count last shown. Three entries after two is growth. Two after
    // three lowers the count, so a later three counts as growth again.
    grew = table.size() > shown_count_;
    shown_count_ = table.size();
    table_ = table;
  }
  // The observer is called outside mu_, with the local copy.
  if (FileboardObserver* observer = observer_.load()) observer->FileboardListReady(table, grew);
  return true;
}

std::vector<FileboardEntry> FileboardClient::table() const {
  std::lock_guard lock(mu_);
  return table_;
}

FileboardClient::Start FileboardClient::StartFileboardUpload(const std::string& local_path) {
  return StartWorker(FileboardState::kUploading, "", local_path);
}

FileboardClient::Start FileboardClient::StartFileboardDownload(const std::string& name,
                                                               const std::string& local_path) {
  return StartWorker(FileboardState::kDownloading, name, local_path);
}

FileboardClient::Start FileboardClient::StartWorker(FileboardState kind, std::string name,
                                                    std::string local_path) {
  FileboardState idle = FileboardState::kIdle;
  // Only one transfer runs at a time: a start while state_ is not idle gets kBusy and leaves the
  // running worker alone.
  if (!state_.compare_exchange_strong(idle, kind)) return Start::kBusy;
  std::thread finished;
  {
    std::lock_guard lock(mu_);
    // The old handle is taken under mu_ and joined outside it.
    finished = std::move(worker_);
  }
  // The previous worker set the state to idle as its last step but one: it ends at once.
  if (finished.joinable()) finished.join();
  // Reset after the previous worker is joined, so a cancel meant for it does not stop this
  // transfer.
  cancel_ = false;
  progress_ = 0;
  std::lock_guard lock(mu_);
  // Stored under mu_ so that WaitForTransfer and the next start can find it.
  worker_ = std::thread([this, kind, name = std::move(name), path = std::move(local_path)] {
    FileboardWorker(kind, name, path);
  });
  return Start::kStarted;
}

bool FileboardClient::RemoveFromFileboard(const std::string& name, std::string* error) {
  protocol::RemoveRequest request{HeaderFor(requests_, protocol::kFileboardRemove), name};
  const session::RelayReply reply = requests_.Send(request.Encode(), protocol::kFileboardRemove);
  if (reply.accepted()) return true;
  // Fails with the table's NETWORKERROR text when the request itself failed or the relay gave no
  // reason; otherwise it passes on the relay's text.
  if (error) {
    *error = reply.outcome == session::RelayReply::Outcome::kFailed || reply.error.empty()
                 ? app::Cp1252ToUtf8(texts_.LookupText("NETWORKERROR"))
                 : reply.error;
  }
  return false;
}

void FileboardClient::CancelFileboardTransfer() {
  // Only a running transfer is flagged. The worker sees the flag after its current piece.
  if (state_ != FileboardState::kIdle) cancel_ = true;
}

void FileboardClient::WaitForTransfer() {
  std::thread finished;
  {
    std::lock_guard lock(mu_);
    finished = std::move(worker_);
  }
  if (finished.joinable()) finished.join();
}

void FileboardClient::SetProgress(uint64_t done, uint64_t total) {
  // Rounds to the nearest percent: 1 of 3 gives (100 + 1) / 3 = 33, and 2 of 3 gives 201 / 3 = 67.
  // A zero total gives 0.
  const int percent = total == 0 ? 0 : static_cast<int>((done * 100 + total / 2) / total);
  progress_ = percent;
  if (FileboardObserver* observer = observer_.load()) observer->FileboardProgress(percent);
}

void FileboardClient::FileboardWorker(FileboardState kind, std::string name,
                                      std::string local_path) {
  FileboardOutcome outcome;
  outcome.kind = kind;
  outcome.local_path = local_path;
  if (kind == FileboardState::kUploading) {
    // The board name is the file's last path component, made unique against the list fetched last.
    name = UniqueBoardName(LastComponent(local_path), table());
    outcome.ok = Upload(name, local_path, &outcome.error);
  } else {
    outcome.ok = Download(name, local_path, &outcome.error);
  }
  outcome.board_name = name;
  progress_ = 0;
  // The state is idle before the observer hears the outcome.
  state_ = FileboardState::kIdle;
  if (FileboardObserver* observer = observer_.load()) observer->FileboardTransferEnded(outcome);
}

bool FileboardClient::Upload(const std::string& name, const std::string& local_path,
                             std::string* error) {
  const int fd = open(local_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = FileErrorText(errno);
    return false;
  }
  std::string plain;
  const bool read_ok = ReadWhole(fd, &plain);
  // errno is saved before close can change it.
  const int read_error = errno;
  close(fd);
  if (!read_ok) {
    *error = "Error reading file: " + FileErrorText(read_error);
    return false;
  }
  if (plain.empty()) {
    *error = "File " + local_path + " doesn't contain data.";
    return false;
  }
  // The whole file is encrypted at once, and the plain copy is dropped afterwards.
  const std::string sealed = cipher_.EncryptBuffer(plain);
  plain.clear();
  // Sizes and offsets travel as 32-bit fields, so a sealed buffer above UINT32_MAX is refused. An
  // empty result is refused as well.
  if (sealed.empty() || sealed.size() > UINT32_MAX) {
    *error = "Error reading file: " + FileErrorText(EFBIG);
    return false;
  }
  for (size_t offset = 0; offset < sealed.size(); offset += kFileboardPiece) {
    const size_t length = std::min(kFileboardPiece, sealed.size() - offset);
    protocol::UploadRequest request{HeaderFor(requests_, protocol::kFileboardUpload), name,
                                    static_cast<uint32_t>(sealed.size()),
                                    static_cast<uint32_t>(offset), static_cast<uint32_t>(length)};
    const session::RelayReply reply =
        requests_.Send(request.Encode(), protocol::kFileboardUpload, nullptr,
                       std::string_view(sealed).substr(offset, length));
    // Reports the bytes sent before this piece. A file of two whole pieces reports 0, then 50.
    SetProgress(offset, sealed.size());
    if (!reply.accepted()) {
      *error = reply.error.empty() ? kUploadNetworkError : reply.error;
      return false;
    }
    // A cancel takes effect only after the current piece has been accepted.
    if (cancel_) {
      *error = kUploadCancelled;
      return false;
    }
  }
  return true;
}

bool FileboardClient::Download(const std::string& name, const std::string& local_path,
                               std::string* error) {
  // Opened without truncation; the old content is replaced only once the download has been
  // deciphered.
  const int fd = open(local_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "Could not open local file: " + FileErrorText(errno);
    return false;
  }
  std::string sealed;
  uint32_t total = 0;
  bool ok = true;
  do {
    // Each request asks from the offset already gathered, starting at 0.
    protocol::DownloadRequest request{HeaderFor(requests_, protocol::kFileboardDownload), name,
                                      static_cast<uint32_t>(sealed.size())};
    const session::RelayReply reply =
        requests_.Send(request.Encode(), protocol::kFileboardDownload);
    std::optional<protocol::DownloadAnswer> answer;
    if (reply.accepted()) answer = protocol::DownloadAnswer::Decode(reply.answer);
    // A relay that sends no bytes before the end, or changes the total on the way, would keep
    // this loop going or grow the file without bound.
    if (!answer || answer->piece.empty() || answer->total > kMaxFileboardDownload ||
        (!sealed.empty() && answer->total != total) ||
        sealed.size() + answer->piece.size() > answer->total) {
      *error =
          reply.error.empty() ? app::Cp1252ToUtf8(texts_.LookupText("NETWORKERROR")) : reply.error;
      ok = false;
      break;
    }
    if (cancel_) {
      *error = app::Cp1252ToUtf8(texts_.LookupText("USERCANCELLED"));
      ok = false;
      break;
    }
    // The total from the first answer holds for the rest, and no piece may pass it. A 10-byte
    // total sent in pieces of 4, 4 and 2 ends the loop at exactly 10.
    total = answer->total;
    SetProgress(sealed.size(), total);
    sealed += answer->piece;
  } while (sealed.size() < total);
  if (ok) {
    const std::string plain = cipher_.DecryptBuffer(sealed);
    // An empty decryption counts as a failure.
    if (plain.empty()) {
      *error = "The file could not be deciphered.";
      ok = false;
    } else if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 || !WriteWhole(fd, plain)) {
      *error = "Could not write local file: " + FileErrorText(errno);
      ok = false;
    }
  }
  if (close(fd) != 0 && ok) {
    *error = "Could not write local file: " + FileErrorText(errno);
    ok = false;
  }
  // On any failure the path is removed, whether or not the file existed before.
  if (!ok) unlink(local_path.c_str());
  return ok;
}

}  // namespace vqr::collab

// The fileboard client: the session's files kept by the relay. Lists the board (request 18),
// uploads a local file enciphered as a whole with the session key in pieces of 7000 bytes
// (request 16), downloads and deciphers a file (request 17) and removes one (request 19, the
// session master only). One transfer runs at a time, on the FileboardWorker thread.
//
// Threads: every method may be called from any thread. The observer is called on the thread that
// fetched the list, and on the worker thread for progress and the end of a transfer; it must not
// wait for other threads. `mu_` guards the table and the worker's handle; it is never held while
// a request is sent or the observer is called.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/text_table.h"
#include "collab/fileboard_list.h"
#include "session/session_requests.h"
#include "wire/cipher.h"

namespace vqr::collab {

inline constexpr size_t kFileboardPiece = 7000;
// The largest enciphered file a download takes in: larger totals are refused as damaged.
inline constexpr uint32_t kMaxFileboardDownload = 512u << 20;

enum class FileboardState { kIdle = 0, kUploading = 1, kDownloading = 2 };

struct FileboardOutcome {
  FileboardState kind = FileboardState::kIdle;  // what ended: kUploading or kDownloading
  bool ok = false;
  std::string error;       // the message for the user when !ok, UTF-8
  std::string board_name;  // the name on the board
  std::string local_path;
};

class FileboardObserver {
 public:
  virtual ~FileboardObserver() = default;
  // A list was fetched; `grew` when it has more entries than the list before it.
  virtual void FileboardListReady(const std::vector<FileboardEntry>& table, bool grew) = 0;
  // 0 to 100 while a transfer runs.
  virtual void FileboardProgress(int percent) = 0;
  virtual void FileboardTransferEnded(const FileboardOutcome& outcome) = 0;
};

class FileboardClient {
 public:
  // All must outlive this object; `observer` may be null.
  FileboardClient(session::SessionRequests& requests, const wire::Cipher& cipher,
                  const app::TextTable& texts, FileboardObserver* observer = nullptr);
  // Cancels a running transfer and waits for its worker.
  ~FileboardClient();

  void set_observer(FileboardObserver* observer) { observer_ = observer; }

  // Request 18; on success replaces the table and tells the observer. False when refused.
  bool FetchFileboardList();
  std::vector<FileboardEntry> table() const;

  enum class Start { kStarted, kBusy };
  // The file at `local_path` goes to the board under its last path component, made unique.
  Start StartFileboardUpload(const std::string& local_path);
  // The board's file `name` is written to `local_path`.
  Start StartFileboardDownload(const std::string& name, const std::string& local_path);
  // Request 19; `error` gets the relay's text when it refused.
  bool RemoveFromFileboard(const std::string& name, std::string* error);
  // Ends a running transfer as failed at its next piece.
  void CancelFileboardTransfer();

  FileboardState state() const { return state_.load(); }
  int progress() const { return progress_.load(); }
  // Waits until no transfer runs (for shut-down and tests).
  void WaitForTransfer();

 private:
  Start StartWorker(FileboardState kind, std::string name, std::string local_path);
  void FileboardWorker(FileboardState kind, std::string name, std::string local_path);
  bool Upload(const std::string& name, const std::string& local_path, std::string* error);
  bool Download(const std::string& name, const std::string& local_path, std::string* error);
  void SetProgress(uint64_t done, uint64_t total);

  session::SessionRequests& requests_;
  const wire::Cipher& cipher_;
  const app::TextTable& texts_;
  std::atomic<FileboardObserver*> observer_;
  std::atomic<FileboardState> state_{FileboardState::kIdle};
  std::atomic<int> progress_{0};
  std::atomic<bool> cancel_{false};
  mutable std::mutex mu_;  // guards table_, shown_count_ and worker_
  std::vector<FileboardEntry> table_;
  size_t shown_count_ = 0;
  std::thread worker_;
};

}  // namespace vqr::collab

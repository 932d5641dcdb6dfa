// The file transfer engine of one participant: it answers the other participants' requests on this
// computer's files (with the local user's consent) and carries out this side's own browsing and
// copying with the participant chosen as its peer.
//
// Both directions follow the same pattern. An upload: this side expands the chosen items into
// files, asks the peer which destinations exist (put check), asks the local user about
// overwriting, and its sending worker sends the files in compressed pieces. A download: the peer
// expands the items, this side asks about overwriting, then asks the peer to send the pairs it
// kept, and writes what arrives.
//
// What a peer may do here:
//  - Every request (listing, fetch, put check, folder creation) needs this side's consent for that
//    participant, asked once per participant (or remembered for the program's run); requests of
//    a participant without consent are refused (only a listing request asks).
//  - A received piece is written only when it belongs to a transfer this side started (a
//    download, to exactly the destinations it named) or agreed to (an upload whose put check it
//    answered); the destinations of a download lie below the chosen local folder. Destinations
//    are opened without following a link in their last component. The rest of a refused transfer
//    is dropped and its sender told.
//  - Answers come to the participant that asked, and are accepted only from the chosen peer while
//    this side waits for them.
//
// Threads: HandleMessage runs on the packet layer's receiving thread and writes received pieces
// there; the other participants' requests run on a serving thread (which may wait for the consent
// question); this side's own operations (the public methods below) are handed to a second thread,
// so the caller (the UI thread) never waits; the files go out on a sending thread. The flags are
// atomics; the folders, the agreements and the consents sit under `mu_`, which is never held while
// sending or asking.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/auto_reset_event.h"
#include "filetransfer/file_tables.h"
#include "filetransfer/job_queue.h"
#include "filetransfer/local_files.h"
#include "filetransfer/path_lists.h"
#include "filetransfer/transfer_ports.h"
#include "session/message_sink.h"

namespace vqr::filetransfer {

inline constexpr char kAccessDenied[] = "Access to remote system was denied by user.";
inline constexpr char kUserTerminated[] = "User terminated filetransfer.";

struct FileTransferOptions {
  // Whether a listing request of a participant asks the local user (the c_ftranwarning or
  // m_ftranwarning setting of this side's role); empty: always ask.
  std::function<bool()> ask_consent;
  // The drive list of this computer; empty: "/" only.
  std::function<std::vector<DirEntry>()> drive_list;
  // How long the dropped-files upload waits for each listing of the peer, and how many times it
  // asks for the drive list before it gives up.
  std::chrono::milliseconds listing_wait{10000};
  int desktop_attempts = 3;
};

class FileTransfer final : public session::MessageSink {
 public:
  // `link` and `user` must outlive the engine.
  FileTransfer(TransferLink& link, TransferUser& user, FileTransferOptions options = {});
  // Stops as Stop does.
  ~FileTransfer() override;
  FileTransfer(const FileTransfer&) = delete;
  FileTransfer& operator=(const FileTransfer&) = delete;

  // session::MessageSink: the handler of message type 8.
  void HandleMessage(std::string_view message, uint8_t sender) override;
  // The participant's consent, the transfer it takes part in and its place as this side's peer
  // end with it: a newcomer that gets its ID starts without them.
  void ParticipantLeft(int32_t id) override;

  // --- This side's operations. Each returns at once; results arrive as notices.
  // The participant this side browses (0: none chosen). Sets ConsentPending (every listing asks
  // the peer's user until one succeeds) unless a transfer runs.
  void OpenPeer(int32_t peer);
  int32_t peer() const { return peer_.load(); }
  // The folders shown; "" is the drive list. Folders end with "/".
  void SetLocalFolder(std::string folder);
  void SetRemoteFolder(std::string folder);
  std::string local_folder() const;
  std::string remote_folder() const;
  // Lists a local folder into the local table (at once, on the caller's thread). Returns "" or the
  // error text.
  std::string ListLocalFolder(const std::string& folder);
  // Lists a local folder on this side's own thread (a slow disk never holds the caller up);
  // LocalListingReady follows.
  void RequestLocalListing(const std::string& folder);
  // Asks the peer for the listing of `folder`; ListingReady follows.
  void RequestListing(const std::string& folder);
  // Copies items (full paths) of the local folder into the remote folder, or of the remote folder
  // into the local one. Ignored while a transfer runs or while either folder is the drive list.
  void StartUpload(const Paths& items);
  void StartDownload(const Paths& items);
  // Creates a folder on the peer (a path ending with "/"); FolderCreated follows.
  void MakeRemoteFolder(const std::string& path);
  // Creates a folder here, with the folders on its way, on this side's own thread;
  // LocalFolderCreated follows.
  void MakeLocalFolder(const std::string& path);
  // Files dropped onto the viewer: uploaded into the peer's Desktop folder.
  void UploadDropped(const Paths& items);
  // Stops the running transfer on both sides.
  void CancelTransfer();

  // Ends this side's threads: a running transfer stops, waiting requests are dropped. Call it
  // before the link goes away. Any thread but the engine's own.
  void Stop();

  const FileTables& tables() const { return tables_; }
  bool transfer_running() const { return transfer_running_.load(); }
  bool consent_pending() const { return consent_pending_.load(); }

 private:
  struct Agreement {
    int32_t peer = 0;
    std::set<std::string> destinations;
  };

  void Send(std::string_view message, int32_t to);
  // Sends from the serving thread: the receiving thread never waits for room in the queue.
  void SendLater(std::string message, int32_t to);
  void Notify(NoticeKind kind, std::string text, std::string path = "", int percent = 0);
  void Progress(const std::string& path, int percent);

  // The other participants' requests, on the serving thread.
  void ServeListing(const ListRequest& request, int32_t sender);
  void ServeFetch(const FetchRequest& request, int32_t sender);
  void ServePutCheck(const std::string& pairs, int32_t sender);
  void ServeMakeFolder(const std::string& path, int32_t sender);
  bool Granted(int32_t sender);
  void Refuse(int32_t sender, std::string_view text);

  // The answers, on the receiving thread (continued on this side's own thread).
  void ListAnswerArrived(const ListAnswer& answer);
  void ContinueUpload(const std::string& answer);
  void ContinueDownload(const std::string& expanded);
  void ReceiveChunk(const FileChunk& chunk, int32_t sender);
  void AbortArrived(const std::string& text, int32_t sender);
  bool FromPeer(int32_t sender) const;

  void DoUpload(const Paths& items);
  void DoDropped(const Paths& items);

  // Starts the sending worker for the pairs to `to`; false while a transfer runs.
  bool StartSend(PairList pairs, int32_t to);
  void SendWorker(PairList pairs, int32_t to);

  TransferLink& link_;
  TransferUser& user_;
  const FileTransferOptions options_;
  FileTables tables_;

  std::atomic<int32_t> peer_{0};
  std::atomic<bool> consent_pending_{false};
  std::atomic<bool> transfer_running_{false};
  std::atomic<bool> send_worker_active_{false};
  std::atomic<bool> abort_requested_{false};
  std::atomic<int32_t> send_to_{0};  // the receiver of the running sending worker
  app::AutoResetEvent listing_event_;

  mutable std::mutex mu_;  // guards everything below; never held while sending or asking
  std::string local_folder_;
  std::string remote_folder_;
  std::optional<Paths> pending_upload_;  // the sources of the put check this side waits for
  enum class DownloadStep { kNone, kExpanding, kDeciding };
  DownloadStep download_ = DownloadStep::kNone;  // where this side's download stands
  std::optional<Agreement> incoming_;            // the transfer whose pieces this side writes
  std::set<int32_t> refused_senders_;            // told once that their pieces are dropped
  std::set<int32_t> granted_;           // participants that may reach this computer's files
  std::optional<bool> consent_memory_;  // the remembered answer of the file access question
  std::mutex send_mu_;  // guards send_thread_; taken before mu_, never while sending
  std::thread send_thread_;

  // Declared last: stopped first, before the state their jobs use goes away.
  JobQueue serving_{32};
  JobQueue own_{64};
};

}  // namespace vqr::filetransfer

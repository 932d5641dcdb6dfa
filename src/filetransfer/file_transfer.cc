/*
 * Copies files between this participant and others over a TransferLink. HandleMessage sorts
 * arriving messages: other participants' requests are served on the serving_ queue after a consent
 * check, answers from the chosen peer continue this side's operations on the own_ queue, and
 * pieces and aborts are handled at once. An upload runs DoUpload, the put-check answer,
 * ContinueUpload and then StartSend; a download runs StartDownload, the expanded list,
 * ContinueDownload and then the peer's pieces into ReceiveChunk. Shared state is kept in atomics
 * and, under mu_, in the agreement, grants and download step.
 */
#include "filetransfer/file_transfer.h"

#include <cerrno>
#include <chrono>
#include <cmath>

#include "filetransfer/piece_codec.h"
#include "filetransfer/piece_level.h"
#include "filetransfer/piece_reader.h"

namespace vqr::filetransfer {
namespace {

// The listing records a peer may send: far more than a folder holds, far less than memory.
constexpr size_t kMaxListingBytes = 200000 * kDirEntrySize;

// Rounds to the nearest percent and treats an empty total as done: 1 of 3 gives 33, and 7000 of
// 20016 gives 35.
int Percent(uint64_t done, uint64_t total) {
  if (total == 0) return 100;
  return static_cast<int>(
      std::lround(100.0 * static_cast<double>(done) / static_cast<double>(total)));
}

// "/tmp" becomes "/tmp/", while "" stays empty because that is the name the drive list is kept
// under.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

}  // namespace

FileTransfer::FileTransfer(TransferLink& link, TransferUser& user, FileTransferOptions options)
    : link_(link), user_(user), options_(std::move(options)) {}

FileTransfer::~FileTransfer() { Stop(); }

void FileTransfer::Stop() {
  // Setting the abort flag and waking the listing wait let a running send loop and a waiting
  // DoDropped end before the queues are stopped.
  abort_requested_ = true;
  listing_event_.Signal();
  own_.Stop();
  serving_.Stop();
  // The join runs under send_mu_, so StartSend cannot start a new worker while it is in progress.
  std::lock_guard lock(send_mu_);
  if (send_thread_.joinable()) send_thread_.join();
}

void FileTransfer::Send(std::string_view message, int32_t to) {
  // The link addresses participants by one byte, so the id is narrowed to uint8_t.
  link_.Send(message, static_cast<uint8_t>(to));
}

void FileTransfer::SendLater(std::string message, int32_t to) {
  // The send runs later on the serving queue instead of on the thread handling the arriving
  // message.
  serving_.Post([this, message = std::move(message), to] { Send(message, to); });
}

void FileTransfer::Notify(NoticeKind kind, std::string text, std::string path, int percent) {
  user_.Notify(TransferNotice{kind, std::move(text), std::move(path), percent});
}

void FileTransfer::Progress(const std::string& path, int percent) {
  Notify(NoticeKind::kTransferProgress, "", path, percent);
}

// --- Receiving

void FileTransfer::HandleMessage(std::string_view message, uint8_t sender_id) {
  // Messages without a sub-command, and unknown sub-commands, are dropped without a reply.
  const std::optional<int32_t> sub = SubCommandOf(message);
  if (!sub) return;
  const int32_t sender = sender_id;
  switch (*sub) {
    // Requests may come from any participant; whether the sender is allowed is decided later, on
    // the serving queue.
    case kListRequest: {
      std::optional<ListRequest> r = DecodeListRequest(message);
      if (!r) {
        // Too short to say which folder: answered at once with the failure.
        ListAnswer a;
        a.error = "Internal error";
        if (std::optional<std::string> m = EncodeListAnswer(a)) SendLater(std::move(*m), sender);
        return;
      }
      serving_.Post([this, r = std::move(*r), sender] { ServeListing(r, sender); });
      return;
    }
    case kFetchRequest:
      if (std::optional<FetchRequest> r = DecodeFetchRequest(message)) {
        serving_.Post([this, r = std::move(*r), sender] { ServeFetch(r, sender); });
      }
      return;
    case kPutCheckRequest:
      if (std::optional<std::string> pairs = DecodePutCheckRequest(message)) {
        serving_.Post([this, pairs = std::move(*pairs), sender] { ServePutCheck(pairs, sender); });
      }
      return;
    case kMakeFolderRequest:
      if (std::optional<std::string> path = DecodeMakeFolderRequest(message)) {
        serving_.Post([this, path = std::move(*path), sender] { ServeMakeFolder(path, sender); });
      }
      return;
    case kListAnswer:
      // Answers count only from the chosen peer; FromPeer rejects every sender while no peer is
      // chosen.
      if (!FromPeer(sender)) return;
      if (std::optional<ListAnswer> a = DecodeListAnswer(message)) {
        ListAnswerArrived(*a);
      } else {
        // An unreadable answer still wakes a waiting DoDropped, so it does not sit out its whole
        // wait.
        listing_event_.Signal();
      }
      return;
    case kFetchListAnswer: {
      std::optional<std::string> text = DecodeTextAnswer(message);
      if (!text || !FromPeer(sender)) return;
      {
        std::lock_guard lock(mu_);
        if (download_ != DownloadStep::kExpanding) return;
        download_ = DownloadStep::kDeciding;
      }
      own_.Post([this, text = std::move(*text)] { ContinueDownload(text); });
      return;
    }
    case kPutCheckAnswer: {
      std::optional<std::string> text = DecodeTextAnswer(message);
      if (!text || !FromPeer(sender)) return;
      own_.Post([this, text = std::move(*text)] { ContinueUpload(text); });
      return;
    }
    case kMakeFolderAnswer:
      if (!FromPeer(sender)) return;
      if (std::optional<MakeFolderAnswer> a = DecodeMakeFolderAnswer(message)) {
        Notify(NoticeKind::kFolderCreated, a->success ? "" : a->error);
      }
      return;
    case kFileChunk:
      // Pieces and aborts check their sender themselves, against the running agreement or the send
      // target.
      if (std::optional<FileChunk> c = DecodeFileChunk(message)) ReceiveChunk(*c, sender);
      return;
    case kTransferAbort:
      if (std::optional<std::string> text = DecodeTransferAbort(message)) {
        AbortArrived(*text, sender);
      }
      return;
    default:
      return;
  }
}

void FileTransfer::ParticipantLeft(int32_t id) {
  // Forgets the leaving participant's consent and refusal, and ends whatever is under way with it:
  // an incoming transfer, a pending upload or download step, and the chosen peer.
  bool receiving = false;
  {
    std::lock_guard lock(mu_);
    granted_.erase(id);
    refused_senders_.erase(id);
    if (incoming_ && incoming_->peer == id) {
      incoming_.reset();
      receiving = true;
    }
    if (peer_ == id) {
      pending_upload_.reset();
      download_ = DownloadStep::kNone;
    }
  }
  int32_t expected = id;
  // The peer is cleared to 0 only if it is the one leaving; a new peer then needs a listing with
  // entries before transfers start.
  if (peer_.compare_exchange_strong(expected, 0)) consent_pending_ = true;
  // A running send worker sees the flag and clears its own state when it ends, so the receiving
  // case below is handled only when no worker runs.
  if (send_worker_active_ && send_to_ == id) abort_requested_ = true;  // the worker ends itself
  if (receiving && !send_worker_active_) {
    abort_requested_ = false;
    transfer_running_ = false;
    Notify(NoticeKind::kTransferError, kUserTerminated);
    Progress("", -1);
  }
}

bool FileTransfer::FromPeer(int32_t sender) const {
  const int32_t peer = peer_.load();
  return peer != 0 && sender == peer;
}

void FileTransfer::ListAnswerArrived(const ListAnswer& answer) {
  // Applies the listing to the remote table even when it failed, which leaves that folder empty.
  std::vector<DirEntry> entries;
  std::string error = answer.error;
  if (answer.success) {
    // Decompression is capped at kMaxListingBytes, room for 200000 directory records.
    if (std::optional<std::string> records = UncompressPiece(answer.compressed, kMaxListingBytes)) {
      entries = DecodeDirEntries(*records);
    } else {
      error = "Internal error";
    }
  } else if (error.empty()) {
    error = "Internal error";
  }
  tables_.Replace(FileTables::Side::kRemote, answer.folder, entries);
  // Consent counts as settled only once a listing with entries arrives.
  if (!entries.empty()) consent_pending_ = false;
  Notify(NoticeKind::kListingReady, error, answer.folder);
  listing_event_.Signal();
}

void FileTransfer::ReceiveChunk(const FileChunk& chunk, int32_t sender) {
  // The sender waits for our acknowledgement of its last pieces before it reports the transfer
  // done; the usual delay for a short run would hold it up for up to two seconds.
  if (chunk.end_of_transfer) link_.AcknowledgeSoon(static_cast<uint8_t>(sender));
  bool accepted = false;
  bool tell = false;
  {
    std::lock_guard lock(mu_);
    // A piece is taken only from the agreed sender and only for a destination it agreed to; an end
    // mark needs only the sender to match.
    accepted = incoming_ && incoming_->peer == sender &&
               (chunk.end_of_transfer || incoming_->destinations.contains(chunk.destination));
    if (chunk.end_of_transfer) {
      if (accepted) incoming_.reset();
      refused_senders_.erase(sender);
    } else if (!accepted) {
      // Only the first refused piece per sender is answered, so a stream of unwanted pieces draws
      // one abort; the set is cleared by that sender's end mark or by a new agreement.
      tell = refused_senders_.insert(sender).second;
    }
  }
  if (!accepted) {
    if (tell) {
      if (std::optional<std::string> m = EncodeTransferAbort(FileErrorText(EACCES))) {
        SendLater(std::move(*m), sender);
      }
    }
    return;
  }
  // The end mark clears the transfer flags and sends the -1 progress notice; a mark with quiet set
  // reports no error text.
  if (chunk.end_of_transfer) {
    abort_requested_ = false;
    transfer_running_ = false;
    Progress("", -1);
    if (!chunk.error.empty() && !chunk.quiet) Notify(NoticeKind::kTransferError, chunk.error);
    return;
  }
  // Set by the first piece, this flag keeps other transfers out until the end mark.
  transfer_running_ = true;
  // After an abort the remaining pieces are dropped unwritten until the end mark arrives.
  if (abort_requested_) return;
  std::string error;
  if (std::optional<std::string> piece = UncompressPiece(chunk.data)) {
    MakeFolderPath(chunk.destination);
    error = WritePiece(chunk.destination, chunk.offset, *piece, chunk.last_piece);
  } else {
    error = "Internal error";
  }
  if (!error.empty()) {
    // A write error stops writing the rest and tells the sender, whose worker then ends and sends
    // its end mark.
    Notify(NoticeKind::kTransferError, "Error writing " + chunk.destination + "\r\n" + error);
    abort_requested_ = true;
    if (std::optional<std::string> m = EncodeTransferAbort(error)) SendLater(std::move(*m), sender);
    return;
  }
  Progress(chunk.source, chunk.percent);
}

void FileTransfer::AbortArrived(const std::string& text, int32_t sender) {
  // An abort counts only from the chosen peer, the participant being sent to, or the one sending
  // to this side.
  bool ours = FromPeer(sender) || (send_worker_active_ && send_to_ == sender);
  {
    std::lock_guard lock(mu_);
    ours = ours || (incoming_ && incoming_->peer == sender);
  }
  if (!ours) return;
  // Only a running transfer is flagged, but the notice is given in every accepted case.
  if (transfer_running_) abort_requested_ = true;
  Notify(NoticeKind::kTransferError, text.empty() ? kUserTerminated : text);
  Progress("", -1);
}

// --- The other participants' requests

bool FileTransfer::Granted(int32_t sender) {
  std::lock_guard lock(mu_);
  return granted_.contains(sender);
}

void FileTransfer::Refuse(int32_t sender, std::string_view text) {
  // Sent at once on the calling thread, which for the Serve methods is the serving queue.
  if (std::optional<std::string> m = EncodeTransferAbort(text)) Send(*m, sender);
}

void FileTransfer::ServeListing(const ListRequest& request, int32_t sender) {
  ListAnswer answer;
  answer.folder = request.folder;
  // Consent is granted once per participant and kept until that participant leaves.
  bool allowed = Granted(sender);
  if (!allowed) {
    // Asked whenever a participant without consent asks for a listing, whatever its request
    // says; the setting may waive the question.
    if (options_.ask_consent && !options_.ask_consent()) {
      allowed = true;
    } else {
      std::optional<bool> remembered;
      {
        std::lock_guard lock(mu_);
        remembered = consent_memory_;
      }
      if (remembered) {
        allowed = *remembered;
      } else {
        // The user's answer is kept for later participants only when they chose to remember it.
        const ConsentReply reply = user_.AskFileAccess();
        allowed = reply.allowed;
        if (reply.remember) {
          std::lock_guard lock(mu_);
          consent_memory_ = reply.allowed;
        }
      }
    }
    if (allowed) {
      std::lock_guard lock(mu_);
      granted_.insert(sender);
    }
  }
  if (!allowed) {
    answer.error = kAccessDenied;
  } else if (!request.folder.empty() && !PlainAbsolutePath(request.folder)) {
    answer.error = FileErrorText(ENOTDIR);
  } else {
    std::vector<DirEntry> entries;
    if (request.folder.empty()) {
      // Without a drive_list option, the drive list is the single root "/".
      entries = options_.drive_list ? options_.drive_list()
                                    : std::vector<DirEntry>{{"/", "", kFixedDrive, 0}};
    } else {
      entries = ListFolder(request.folder).entries;  // an unreadable folder lists as empty
    }
    std::optional<std::string> records = EncodeDirEntries(entries);
    std::optional<std::string> compressed =
        records ? CompressPiece(*records) : std::optional<std::string>();
    if (compressed) {
      answer.success = true;
      answer.compressed = std::move(*compressed);
    } else {
      answer.error = "Internal error";
    }
  }
  if (std::optional<std::string> m = EncodeListAnswer(answer)) Send(*m, sender);
}

void FileTransfer::ServeFetch(const FetchRequest& request, int32_t sender) {
  if (!Granted(sender)) return Refuse(sender, kAccessDenied);
  // An expand request is answered with the files that the listed paths stand for; a pair request
  // starts the send worker.
  if (request.expand) {
    Expansion expanded = ExpandPaths(SplitPathList(request.list));
    Send(EncodeTextAnswer(kFetchListAnswer, JoinPathList(expanded.files)), sender);
    return;
  }
  PairList pairs = SplitPairList(request.list);
  // Sources and destinations pair by index, so unequal counts are refused.
  if (pairs.sources.size() != pairs.destinations.size()) {
    return Refuse(sender, FileErrorText(EINVAL));
  }
  // StartSend fails while a transfer already runs on this side.
  if (!StartSend(std::move(pairs), sender)) Refuse(sender, FileErrorText(EBUSY));
}

void FileTransfer::ServePutCheck(const std::string& text, int32_t sender) {
  if (!Granted(sender)) return Refuse(sender, kAccessDenied);
  const size_t bar = text.find('|');
  const PairList pairs = SplitPairList(text);
  for (const std::string& d : pairs.destinations) {
    // Each destination must be a plain absolute file path in a place that can be listed; a single
    // bad one refuses the whole request.
    if (!PlainAbsolutePath(d) || d.back() == '/' || !ListablePath(d)) {
      return Refuse(sender, FileErrorText(EINVAL));
    }
  }
  bool busy = false;
  {
    std::lock_guard lock(mu_);
    busy = transfer_running_;  // one transfer at a time
    if (!busy) {
      // The agreement names the only destinations that pieces may be written to; transfer_running_
      // is set later, by the first piece.
      incoming_ = Agreement{sender, {pairs.destinations.begin(), pairs.destinations.end()}};
      refused_senders_.erase(sender);
    }
  }
  if (busy) return Refuse(sender, FileErrorText(EBUSY));
  // The answer echoes the sources and names the destinations that already exist, so the uploader
  // can ask about overwriting.
  const std::string sources = bar == std::string::npos ? text : text.substr(0, bar);
  Send(EncodeTextAnswer(kPutCheckAnswer,
                        sources + "|" + JoinPathList(ExistingPaths(pairs.destinations))),
       sender);
}

void FileTransfer::ServeMakeFolder(const std::string& path, int32_t sender) {
  MakeFolderAnswer answer;
  if (!Granted(sender)) {
    answer.error = kAccessDenied;
  } else if (!PlainAbsolutePath(path)) {
    answer.error = FileErrorText(EINVAL);
  } else {
    answer.error = MakeFolderPath(path);
    answer.success = answer.error.empty();
  }
  if (std::optional<std::string> m = EncodeMakeFolderAnswer(answer)) Send(*m, sender);
}

// --- This side's operations

void FileTransfer::OpenPeer(int32_t peer) {
  // The peer is not switched during a transfer; a new peer needs a listing with entries before
  // uploads and downloads start.
  if (transfer_running_) return;
  consent_pending_ = true;
  peer_ = peer;
}

void FileTransfer::SetLocalFolder(std::string folder) {
  std::lock_guard lock(mu_);
  local_folder_ = WithSlash(std::move(folder));
}

void FileTransfer::SetRemoteFolder(std::string folder) {
  std::lock_guard lock(mu_);
  remote_folder_ = WithSlash(std::move(folder));
}

std::string FileTransfer::local_folder() const {
  std::lock_guard lock(mu_);
  return local_folder_;
}

std::string FileTransfer::remote_folder() const {
  std::lock_guard lock(mu_);
  return remote_folder_;
}

std::string FileTransfer::ListLocalFolder(const std::string& folder) {
  if (folder.empty()) {
    tables_.Replace(FileTables::Side::kLocal, folder,
                    options_.drive_list ? options_.drive_list()
                                        : std::vector<DirEntry>{{"/", "", kFixedDrive, 0}});
    return "";
  }
  FolderListing listing = ListFolder(folder);
  tables_.Replace(FileTables::Side::kLocal, folder, listing.entries);
  return listing.error;
}

void FileTransfer::RequestLocalListing(const std::string& folder) {
  own_.Post([this, folder] {
    std::string error = ListLocalFolder(folder);
    Notify(NoticeKind::kLocalListingReady, std::move(error), folder);
  });
}

void FileTransfer::RequestListing(const std::string& folder) {
  own_.Post([this, folder] {
    // The old entries are dropped first, so a failed answer leaves the folder empty; the request
    // tells the peer whether consent is still pending.
    tables_.Drop(FileTables::Side::kRemote, folder);
    std::optional<std::string> m = EncodeListRequest({consent_pending_.load(), folder});
    if (!m) {
      Notify(NoticeKind::kListingReady, FileErrorText(ENAMETOOLONG), folder);
      listing_event_.Signal();
      return;
    }
    Send(*m, peer_);
  });
}

void FileTransfer::StartUpload(const Paths& items) {
  own_.Post([this, items] { DoUpload(items); });
}

void FileTransfer::DoUpload(const Paths& items) {
  // Nothing starts during a transfer, before consent, without both folders, or with no items.
  if (transfer_running_ || consent_pending_) return;
  std::string local, remote;
  {
    std::lock_guard lock(mu_);
    local = local_folder_;
    remote = remote_folder_;
  }
  if (local.empty() || remote.empty() || items.empty()) return;
  Expansion expanded = ExpandPaths(items);
  // Only what lies below the local folder can be mapped onto the remote one.
  std::erase_if(expanded.files, [&](const std::string& p) { return !PlainPathBelow(p, local); });
  if (expanded.files.empty()) {
    // When nothing lies below the local folder, the -1 progress notice ends the attempt.
    Progress("", -1);
    return;
  }
  const Paths destinations = MapPaths(expanded.files, local, remote);
  {
    std::lock_guard lock(mu_);
    // Only one upload or download may wait for its answer at a time; a later one is dropped.
    if (pending_upload_ || download_ != DownloadStep::kNone) return;
    pending_upload_ = expanded.files;
  }
  Send(EncodePutCheckRequest(JoinPairList(expanded.files, destinations)), peer_);
}

void FileTransfer::ContinueUpload(const std::string& answer) {
  std::optional<Paths> sources;
  std::string local, remote;
  {
    std::lock_guard lock(mu_);
    // swap takes the pending list, so a second answer finds none and returns.
    sources.swap(pending_upload_);
    local = local_folder_;
    remote = remote_folder_;
  }
  if (!sources) return;
  // The sources are this side's own list: a peer's answer names only what exists on its side.
  const Paths destinations = MapPaths(*sources, local, remote);
  Paths existing;
  // Only destinations this side asked about are treated as existing, whatever else the answer
  // names.
  for (const std::string& e : SplitPairList(answer).destinations) {
    if (std::find(destinations.begin(), destinations.end(), e) != destinations.end()) {
      existing.push_back(e);
    }
  }
  const Paths kept = DecideOverwrites(
      destinations, existing, true,
      [this](const std::string& path, bool remote) { return user_.AskOverwrite(path, remote); });
  if (kept.empty()) {
    Progress("", -1);
    return;
  }
  // The sources are rebuilt from the kept destinations by mapping them from the remote folder back
  // to the local one.
  StartSend(PairList{MapPaths(kept, remote, local), kept}, peer_);
}

void FileTransfer::StartDownload(const Paths& items) {
  own_.Post([this, items] {
    if (transfer_running_ || consent_pending_ || items.empty()) return;
    {
      std::lock_guard lock(mu_);
      if (local_folder_.empty() || remote_folder_.empty()) return;
      if (download_ != DownloadStep::kNone || pending_upload_) return;
      // The step blocks another download or upload until the expanded list has been handled.
      download_ = DownloadStep::kExpanding;
    }
    Send(EncodeFetchRequest({true, JoinPathList(items)}), peer_);
  });
}

void FileTransfer::ContinueDownload(const std::string& text) {
  // StepReset returns the step to kNone on every return below, so a refused or finished download
  // never blocks the next one.
  struct StepReset {
    FileTransfer* self;
    ~StepReset() {
      std::lock_guard lock(self->mu_);
      self->download_ = DownloadStep::kNone;
    }
  } step_reset{this};
  std::string local, remote;
  {
    std::lock_guard lock(mu_);
    local = local_folder_;
    remote = remote_folder_;
  }
  Paths expanded = SplitPathList(text);
  // A peer names only files below the folder this side chose; anything else (an absolute path
  // elsewhere, a ".." part) would land outside the local folder.
  const size_t before = expanded.size();
  std::erase_if(expanded, [&](const std::string& p) { return !PlainPathBelow(p, remote); });
  // Paths outside the remote folder are dropped and reported, and the rest go on.
  if (expanded.size() != before) Notify(NoticeKind::kTransferError, FileErrorText(EINVAL));
  const Paths destinations = MapPaths(expanded, remote, local);
  // Existing files are looked up on this side's own disk; false marks them as local for the
  // overwrite question.
  const Paths kept = DecideOverwrites(destinations, ExistingPaths(destinations), false,
                                      [this](const std::string& path, bool remote_side) {
                                        return user_.AskOverwrite(path, remote_side);
                                      });
  if (kept.empty()) {
    Progress("", -1);
    return;
  }
  {
    std::lock_guard lock(mu_);
    // A transfer started in the meantime wins, and this one is dropped.
    if (transfer_running_) return;
    // The agreement and the running flag are set before the fetch goes out, so the first pieces
    // are accepted.
    incoming_ = Agreement{peer_, {kept.begin(), kept.end()}};
    refused_senders_.erase(peer_);
    transfer_running_ = true;  // until the closing mark: no other transfer starts meanwhile
  }
  // Each pair is the peer's source, the kept path mapped into the remote folder, followed by the
  // kept local destination.
  Send(EncodeFetchRequest({false, JoinPairList(MapPaths(kept, local, remote), kept)}), peer_);
}

void FileTransfer::MakeRemoteFolder(const std::string& path) {
  own_.Post([this, path] {
    std::optional<std::string> m = EncodeMakeFolderRequest(path);
    if (!m) {
      Notify(NoticeKind::kFolderCreated, FileErrorText(ENAMETOOLONG));
      return;
    }
    Send(*m, peer_);
  });
}

void FileTransfer::MakeLocalFolder(const std::string& path) {
  own_.Post([this, path] {
    // Only plain absolute paths are created; any other gets EINVAL.
    const std::string error =
        PlainAbsolutePath(path) ? MakeFolderPath(path) : FileErrorText(EINVAL);
    Notify(NoticeKind::kLocalFolderCreated, error, path);
  });
}

void FileTransfer::UploadDropped(const Paths& items) {
  own_.Post([this, items] { DoDropped(items); });
}

void FileTransfer::DoDropped(const Paths& items) {
  if (items.empty() || transfer_running_) return;
  const std::string& first = items.front();
  // The folder is the first item's path up to its last "/", so "/home/u/a.txt" gives "/home/u/"; a
  // name without "/" gives "", and DoUpload then does nothing.
  const std::string local = first.substr(0, first.rfind('/') + 1);
  SetLocalFolder(local);
  ListLocalFolder(local);
  std::string desktop;
  // The remote drive list is asked for until it shows a Desktop entry; with desktop_attempts at 3,
  // three requests go out and the fourth check fails with ENOENT.
  for (int attempt = 0; !tables_.RemoteDesktop(&desktop); ++attempt) {
    if (attempt == options_.desktop_attempts || abort_requested_) {
      Notify(NoticeKind::kTransferError, FileErrorText(ENOENT));
      Progress("", -1);
      return;
    }
    SetRemoteFolder("");
    // The event is reset before the request, so a signal from an earlier answer cannot end this
    // wait.
    listing_event_.Reset();
    tables_.Drop(FileTables::Side::kRemote, "");
    if (std::optional<std::string> m = EncodeListRequest({consent_pending_.load(), ""})) {
      Send(*m, peer_);
    }
    listing_event_.Wait(options_.listing_wait);
  }
  // The upload then goes to the remote Desktop as its folder.
  SetRemoteFolder(desktop);
  DoUpload(items);
}

void FileTransfer::CancelTransfer() {
  // A sending worker is stopped by the flag alone and sends its own end mark.
  const bool sending = send_worker_active_;
  if (sending || transfer_running_) abort_requested_ = true;
  int32_t to = sending ? send_to_.load() : peer_.load();
  if (!sending) {
    // Receiving: whatever is still on its way is refused from now on (its sender is told).
    std::lock_guard lock(mu_);
    // The abort goes to the participant sending to this side when there is one, otherwise to the
    // peer.
    if (incoming_) to = incoming_->peer;
    incoming_.reset();
    transfer_running_ = false;
    abort_requested_ = false;
  }
  own_.Post([this, to] {
    if (std::optional<std::string> m = EncodeTransferAbort("")) Send(*m, to);
  });
  Progress("", -1);
}

// --- Sending

bool FileTransfer::StartSend(PairList pairs, int32_t to) {
  std::lock_guard lock(send_mu_);
  // The compare-exchange lets only one caller claim the running flag; the join then waits for the
  // previous worker, which cleared that flag before its closing mark.
  bool expected = false;
  if (!transfer_running_.compare_exchange_strong(expected, true)) return false;
  if (send_thread_.joinable()) send_thread_.join();  // the last worker has ended
  abort_requested_ = false;
  send_worker_active_ = true;
  send_to_ = to;
  send_thread_ = std::thread(
      [this, pairs = std::move(pairs), to]() mutable { SendWorker(std::move(pairs), to); });
  return true;
}

void FileTransfer::SendWorker(PairList pairs, int32_t to) {
  uint64_t total = 0;
  // Sources whose size is unknown count 0 bytes toward the total.
  for (const std::string& s : pairs.sources) total += FileSize(s).value_or(0);
  uint64_t sent = 0;
  // Entries beyond the shorter of the two lists are ignored.
  const size_t count = std::min(pairs.sources.size(), pairs.destinations.size());
  auto send = [&](const FileChunk& chunk) {
    std::optional<std::string> m = EncodeFileChunk(chunk);
    // A failed encode or send sets the abort flag, which ends the loop before the next piece.
    if (!m || !link_.Send(*m, static_cast<uint8_t>(to))) abort_requested_ = true;
  };
  // The next pieces are read and compressed while this thread seals and queues the current one.
  // The level is chosen by measurement: while this thread waits longer for compressed pieces than
  // for room in the link, compression is what holds the copy up (a fast link such as loopback)
  // and pieces go as stored blocks; while the link holds it up, they are compressed.
  PieceLevel chooser;
  PieceReader reader(std::vector<std::string>(pairs.sources.begin(),
                                              pairs.sources.begin() + static_cast<long>(count)),
                     4, 2, [&chooser] { return chooser.Level(); });
  while (!abort_requested_) {
    const auto asked = std::chrono::steady_clock::now();
    std::optional<ReadPiece> piece = reader.Next();
    const auto got = std::chrono::steady_clock::now();
    if (!piece) break;
    const std::string& source = pairs.sources[piece->file];
    const std::string& destination = pairs.destinations[piece->file];
    std::string error = piece->error;
    // Names too long for a piece's path fields end the transfer with ENAMETOOLONG.
    if (error.empty() &&
        (!FitsField(source, kChunkPathWidth) || !FitsField(destination, kChunkPathWidth))) {
      error = FileErrorText(ENAMETOOLONG);
    }
    if (!error.empty()) {
      // A failure goes out as an end mark carrying its text, which the receiver shows; the closing
      // mark sent after it is quiet.
      FileChunk failure;
      failure.error = error;
      failure.end_of_transfer = true;
      send(failure);
      break;
    }
    // The notice shows the bytes sent before this piece, and the piece carries the percent after
    // it: with 7000 of 20000 bytes, 0 and then 35.
    Progress(source, Percent(sent, total));
    FileChunk chunk;
    chunk.source = source;
    chunk.destination = destination;
    chunk.offset = piece->offset;
    chunk.last_piece = piece->last;
    chunk.percent = Percent(sent + piece->count, total);
    chunk.data = std::move(piece->data);
    send(chunk);
    sent += piece->count;
    link_.Pace();
    // The chooser learns how long this loop waited for the piece and how long sending and pacing
    // took.
    chooser.Measured(got - asked, std::chrono::steady_clock::now() - got);
  }
  FileChunk closing;
  closing.quiet = true;
  closing.end_of_transfer = true;
  closing.percent = 100;
  // Cleared before the closing mark goes: the receiver may ask for the next transfer as soon as
  // it has it. A new worker waits for this thread's end (StartSend joins it).
  send_worker_active_ = false;
  abort_requested_ = false;
  transfer_running_ = false;
  if (std::optional<std::string> m = EncodeFileChunk(closing)) {
    link_.Send(*m, static_cast<uint8_t>(to));
  }
  // Done means delivered: the receiver has acknowledged every piece (or 10 s passed). The next
  // transfer may already be asked for meanwhile.
  link_.Drain();
  // The -1 notice is sent only after the link has drained.
  Progress("", -1);
}

}  // namespace vqr::filetransfer

/*
 * Connects the file transfer engine to text commands and printed event lines. The command methods
 * check the chosen peer and their words, set the engine's folders and start its requests,
 * returning an error text or "". The engine calls back through the TransferUser methods: Notify
 * turns notices into lines and uses listing_ to drop stale listings, and AskOverwrite answers from
 * the overwrite mode or waits on replied_ until OverwriteReply, Cancel or Stop sets reply_ or
 * stopping_. A window user, when one is set, sees each notice first and takes the asked questions.
 * Bind attaches the link to the session's packet layer, and Stop detaches it again.
 */
#include "master/transfer_commands.h"

#include <cstdio>

#include "session/session_subsystems.h"
#include "transport/network.h"

namespace vqr::master {
namespace {

using filetransfer::NoticeKind;

// A text as one word of an event line (UTF-8 stays as it is).
std::string Word(std::string_view text) {
  // An empty text still makes one word, "-". For example, "a b%" becomes "a%20b%25"; bytes from
  // 0x80 up pass through unchanged, so UTF-8 stays intact.
  if (text.empty()) return "-";
  std::string out;
  for (unsigned char c : text) {
    if (c <= 0x20 || c == '%' || c == 0x7F) {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", c);
      out += hex;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

// An empty path stays empty, because "" names the drive list; any other path ends with exactly one
// added "/".
std::string Folder(std::string path) {
  if (!path.empty() && path.back() != '/') path.push_back('/');
  return path;
}

// The folder that holds `path` (ending with "/"); "" when it has none.
std::string Parent(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Trailing slashes are dropped first, so "/a/b/" gives "/a/"; "/" gives "/" and a name without
  // any slash gives "".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

}  // namespace

TransferCommands::TransferCommands(EventPrinter& printer,
                                   std::function<std::vector<filetransfer::DirEntry>()> drive_list)
    : printer_(printer) {
  filetransfer::FileTransferOptions options;
  options.drive_list = std::move(drive_list);
  // The supporter's program asks nothing: its files are reached only when its user lets them.
  options.ask_consent = [] { return true; };
  engine_ = std::make_unique<filetransfer::FileTransfer>(link_, *this, std::move(options));
}

TransferCommands::~TransferCommands() { Stop(); }

void TransferCommands::Bind(session::SessionSubsystems& session) {
  link_.Attach(&session.network().packet_layer());
}

void TransferCommands::Stop() {
  {
    // A question waiting for its reply ends, or the engine's thread could never be joined.
    std::lock_guard lock(mu_);
    // The flag is set under mu_ so that the wait predicate in AskOverwrite sees it once notify_all
    // wakes the waiter.
    stopping_ = true;
  }
  replied_.notify_all();
  engine_->Stop();
  link_.Attach(nullptr);
}

std::string TransferCommands::Files(int32_t peer) {
  // Only zero and negative IDs are refused here.
  if (peer <= 0) return "files needs a participant ID from 1 to 15";
  engine_->OpenPeer(peer);
  return "";
}

std::string TransferCommands::List(const std::string& folder) {
  if (engine_->peer() == 0) return "choose the participant first (files ID)";
  // listing_ remembers the requested folder so that Notify can ignore the replies for folders
  // asked for earlier.
  const std::string f = folder == "-" ? "" : Folder(folder);
  {
    std::lock_guard lock(mu_);
    listing_ = f;
  }
  engine_->SetRemoteFolder(f);
  engine_->RequestListing(f);
  return "";
}

std::string TransferCommands::Get(const std::vector<std::string>& words) {
  if (engine_->peer() == 0) return "choose the participant first (files ID)";
  if (engine_->consent_pending()) return "the participant's user has not allowed a listing yet";
  if (words.size() < 2) return "get needs REMOTE... LOCALFOLDER";
  // The last word is the destination. For example, {"/a/x", "/a/y", "/home/me"} gives the items
  // /a/x and /a/y, the remote folder "/a/" and the local folder "/home/me/".
  const std::vector<std::string> items(words.begin(), words.end() - 1);
  const std::string remote = Parent(items.front());
  for (const std::string& item : items) {
    // An item with no folder makes the parent empty, and the command is refused.
    if (Parent(item) != remote || remote.empty()) return "the items must share one folder";
  }
  engine_->SetRemoteFolder(remote);
  engine_->SetLocalFolder(Folder(words.back()));
  engine_->StartDownload(items);
  return "";
}

std::string TransferCommands::Put(const std::vector<std::string>& words) {
  if (engine_->peer() == 0) return "choose the participant first (files ID)";
  if (engine_->consent_pending()) return "the participant's user has not allowed a listing yet";
  if (words.size() < 2) return "put needs LOCAL... REMOTEFOLDER";
  const std::vector<std::string> items(words.begin(), words.end() - 1);
  const std::string local = Parent(items.front());
  for (const std::string& item : items) {
    if (Parent(item) != local || local.empty()) return "the items must share one folder";
  }
  engine_->SetLocalFolder(local);
  engine_->SetRemoteFolder(Folder(words.back()));
  engine_->StartUpload(items);
  return "";
}

std::string TransferCommands::MakeFolder(const std::string& path) {
  if (engine_->peer() == 0) return "choose the participant first (files ID)";
  {
    std::lock_guard lock(mu_);
    // Only the latest folder is kept, and the kFolderCreated notice prints it.
    mkdir_path_ = Folder(path);
  }
  engine_->MakeRemoteFolder(Folder(path));
  return "";
}

std::string TransferCommands::Overwrite(const std::string& mode) {
  if (mode == "all") {
    overwrite_mode_ = OverwriteMode::kAll;
  } else if (mode == "none") {
    overwrite_mode_ = OverwriteMode::kNone;
  } else if (mode == "ask") {
    overwrite_mode_ = OverwriteMode::kAsk;
  } else {
    return "overwrite needs all, none or ask";
  }
  return "";
}

std::string TransferCommands::OverwriteReply(const std::string& answer) {
  using filetransfer::OverwriteChoice;
  OverwriteChoice choice;
  if (answer == "yes") {
    choice = OverwriteChoice::kYes;
  } else if (answer == "no") {
    choice = OverwriteChoice::kNo;
  } else if (answer == "all") {
    choice = OverwriteChoice::kYesAll;
  } else if (answer == "cancel") {
    choice = OverwriteChoice::kCancel;
  } else {
    return "overwrite-reply needs yes, no, all or cancel";
  }
  {
    std::lock_guard lock(mu_);
    // The reply is stored only while AskOverwrite waits; otherwise it would be cleared when the
    // next question starts.
    if (!asking_) return "no overwrite question waits";
    reply_ = choice;
  }
  replied_.notify_all();
  return "";
}

void TransferCommands::Cancel() {
  {
    // A question that waits is answered Cancel: the copy it belongs to ends with nothing sent.
    std::lock_guard lock(mu_);
    // With no question waiting, only the engine's transfer is cancelled.
    if (asking_) reply_ = filetransfer::OverwriteChoice::kCancel;
  }
  replied_.notify_all();
  engine_->CancelTransfer();
}

void TransferCommands::SetWindowUser(filetransfer::TransferUser* user) {
  std::unique_lock lock(window_mu_);
  window_user_ = user;
}

filetransfer::ConsentReply TransferCommands::AskFileAccess() { return {true, false}; }

filetransfer::OverwriteChoice TransferCommands::AskOverwrite(const std::string& path, bool remote) {
  using filetransfer::OverwriteChoice;
  // The mode is read once, so the printed line and the returned choice agree even if Overwrite
  // changes the mode at the same time.
  const OverwriteMode mode = overwrite_mode_;
  const std::string where = remote ? " remote" : " local";
  if (mode != OverwriteMode::kAsk) {
    const bool all = mode == OverwriteMode::kAll;
    printer_.Line("overwrite " + Word(path) + where + (all ? " yes" : " no"));
    return all ? OverwriteChoice::kYes : OverwriteChoice::kNo;
  }
  {
    std::shared_lock lock(window_mu_);
    // With a window user set, that user answers the question and no line is printed.
    if (window_user_ != nullptr) return window_user_->AskOverwrite(path, remote);
  }
  std::unique_lock lock(mu_);
  // After Stop, a new question gets Cancel at once instead of waiting.
  if (stopping_) return OverwriteChoice::kCancel;
  asking_ = true;
  // Clearing the old reply keeps an earlier answer from settling this question.
  reply_.reset();
  printer_.Line("overwrite-ask " + Word(path) + where);
  // The wait releases mu_ so that OverwriteReply, Cancel and Stop can run; Stop sets no reply, so
  // value_or then gives Cancel.
  replied_.wait(lock, [this] { return reply_.has_value() || stopping_; });
  asking_ = false;
  return reply_.value_or(OverwriteChoice::kCancel);
}

void TransferCommands::Notify(const filetransfer::TransferNotice& notice) {
  {
    std::shared_lock lock(window_mu_);
    if (window_user_ != nullptr) window_user_->Notify(notice);
  }
  switch (notice.kind) {
    case NoticeKind::kListingReady: {
      {
        std::lock_guard lock(mu_);
        // After "ls /a" followed by "ls /b", the reply for /a prints nothing.
        if (notice.path != listing_) return;  // an older listing
      }
      if (!notice.text.empty()) {
        printer_.Line("list-error " + Word(notice.text));
        return;
      }
      // The entries come from the engine's remote table for that folder, and the count printed
      // after them is how many it holds.
      const std::vector<filetransfer::DirEntry> items =
          engine_->tables().Items(filetransfer::FileTables::Side::kRemote, notice.path);
      for (const filetransfer::DirEntry& e : items) {
        printer_.Line("entry " + Word(e.name) + " " + std::to_string(e.size) + " " +
                      std::to_string(e.code));
      }
      printer_.Line("listed " + Word(notice.path) + " " + std::to_string(items.size()));
      return;
    }
    case NoticeKind::kLocalListingReady:
    case NoticeKind::kLocalFolderCreated:
      return;  // the window's own
    case NoticeKind::kTransferError:
      printer_.Line("transfer-error " + Word(notice.text));
      return;
    case NoticeKind::kTransferProgress:
      // A negative percent marks the end of the transfer.
      if (notice.percent < 0) {
        printer_.Line("transfer-done");
      } else {
        printer_.Line("progress " + std::to_string(notice.percent) + " " + Word(notice.path));
      }
      return;
    case NoticeKind::kFolderCreated: {
      std::string path;
      {
        std::lock_guard lock(mu_);
        path = mkdir_path_;
      }
      // An empty text means the folder was created; otherwise the text gives the failure.
      printer_.Line(notice.text.empty() ? "folder-created " + Word(path)
                                        : "mkdir-error " + Word(notice.text));
      return;
    }
  }
}

}  // namespace vqr::master

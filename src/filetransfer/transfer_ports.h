// What the file transfer engine needs around it: a way to the other participants (TransferLink)
// and the person at this computer (TransferUser: questions and notices). The program entry wires
// the packet layer and its windows or terminal; tests wire fakes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "filetransfer/path_lists.h"

namespace vqr::filetransfer {

class TransferLink {
 public:
  virtual ~TransferLink() = default;
  // Queues one file transfer message for `destination` (0: everyone); false when it could not be
  // queued. May wait for room in the outbound queue.
  virtual bool Send(std::string_view message, uint8_t destination) = 0;
  // Paces a bulk sender between its pieces (waits while the outbound queue is nearly full).
  virtual void Pace() = 0;
  // Waits until everything queued was acknowledged, at most 10 s; false when it was not.
  virtual bool Drain() = 0;
  // Acknowledges what `sender` sent so far at once rather than after the usual delay: he waits
  // for it (Drain) at the end of his transfer. May be called while a message is handled.
  virtual void AcknowledgeSoon(uint8_t sender) = 0;
};

// The notices to the window, numbered like the window messages that carry them.
enum class NoticeKind : int {
  kListingReady = 21025,        // text: the listing's error ("" on success); path: the folder
  kLocalListingReady = 21026,   // the same for a local listing asked with RequestLocalListing
  kTransferError = 21027,       // text: the error
  kTransferProgress = 21028,    // path and percent; percent -1: the transfer is over
  kFolderCreated = 21032,       // text: the error ("" on success)
  kLocalFolderCreated = 21033,  // the same for MakeLocalFolder; path: the folder
};

struct TransferNotice {
  NoticeKind kind = NoticeKind::kTransferProgress;
  std::string text;
  std::string path;
  int percent = 0;
};

struct ConsentReply {
  bool allowed = false;
  bool remember = false;  // the "remember my answer" box was ticked
};

// Called from the engine's threads (never the UI's). Questions block the calling engine thread
// until answered; Notify must not wait for the UI thread (post, do not send).
class TransferUser {
 public:
  virtual ~TransferUser() = default;
  // A participant asks to reach this computer's files.
  virtual ConsentReply AskFileAccess() = 0;
  // An item to be written exists already; `remote` names the system it exists on.
  virtual OverwriteChoice AskOverwrite(const std::string& path, bool remote) = 0;
  virtual void Notify(const TransferNotice& notice) = 0;
};

}  // namespace vqr::filetransfer

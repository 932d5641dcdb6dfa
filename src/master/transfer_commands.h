// vqr-master's file transfer: the engine of this participant, driven by the commands "files",
// "ls", "get", "put", "mkdir", "overwrite" and "cancel-transfer", its notices printed as events:
//   entry NAME SIZE CODE ... then listed FOLDER COUNT    a listing ("-" names the drive list)
//   list-error TEXT                                       a listing failed or was refused
//   progress PCT PATH, transfer-done, transfer-error TEXT a transfer
//   folder-created PATH, mkdir-error TEXT                 a folder creation
//   overwrite PATH remote|local yes|no                    an existing file (overwrite all|none)
//   overwrite-ask PATH remote|local                       the same with "overwrite ask": the
//                                                         transfer waits for "overwrite-reply"
// With --gui a window may be set beside the commands: it gets every notice too, and with
// "overwrite ask" it asks the overwrite questions while it is there.
// Names and texts are printed as one word each: blanks, "%" and control bytes as %XX.
//
// Threads: the commands on the command loop's thread, the events from the engine's threads.
// `window_mu_` is taken shared around every call of the window's user, exclusively to change it;
// it is never held while waiting for a command.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "filetransfer/file_transfer.h"
#include "filetransfer/packet_layer_transfer_link.h"
#include "master/event_printer.h"

namespace vqr::session {
class SessionSubsystems;
}

namespace vqr::master {

class TransferCommands final : public filetransfer::TransferUser {
 public:
  // `drive_list`: this computer's drive list (empty: "/" only).
  explicit TransferCommands(EventPrinter& printer,
                            std::function<std::vector<filetransfer::DirEntry>()> drive_list = {});
  ~TransferCommands() override;

  // The engine, for the session's message sinks (before the network starts).
  filetransfer::FileTransfer& engine() { return *engine_; }
  // The session to send through, once it exists.
  void Bind(session::SessionSubsystems& session);
  // Ends the engine's threads; before the session goes away.
  void Stop();

  // Each returns the error text of a refused command ("" when it was handed to the engine).
  std::string Files(int32_t peer);
  std::string List(const std::string& folder);
  // `words`: the items, then the folder they go to.
  std::string Get(const std::vector<std::string>& words);
  std::string Put(const std::vector<std::string>& words);
  std::string MakeFolder(const std::string& path);
  // "all", "none" or "ask".
  std::string Overwrite(const std::string& mode);
  // The answer to the waiting "overwrite-ask": yes, no, all (yes to all) or cancel.
  std::string OverwriteReply(const std::string& answer);
  void Cancel();

  // Any thread; null takes the window's user back and returns once no call of the engine uses the
  // old one. Its questions must not wait for the calling thread (close its caller first).
  void SetWindowUser(filetransfer::TransferUser* user);

  // filetransfer::TransferUser
  filetransfer::ConsentReply AskFileAccess() override;
  filetransfer::OverwriteChoice AskOverwrite(const std::string& path, bool remote) override;
  void Notify(const filetransfer::TransferNotice& notice) override;

 private:
  EventPrinter& printer_;
  filetransfer::PacketLayerTransferLink link_;
  std::unique_ptr<filetransfer::FileTransfer> engine_;
  enum class OverwriteMode { kAll, kNone, kAsk };
  std::atomic<OverwriteMode> overwrite_mode_{OverwriteMode::kAll};
  std::mutex mu_;        // guards everything below
  std::string listing_;  // the folder whose listing was asked for last
  std::string mkdir_path_;
  bool asking_ = false;                                 // an overwrite-ask waits for its reply
  std::optional<filetransfer::OverwriteChoice> reply_;  // its reply
  bool stopping_ = false;
  std::condition_variable replied_;
  std::shared_mutex window_mu_;  // guards window_user_ (see Threads)
  filetransfer::TransferUser* window_user_ = nullptr;
};

}  // namespace vqr::master

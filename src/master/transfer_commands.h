// vqr-master's file transfer: the engine of this participant, driven by the commands "files",
// "ls", "get", "put", "mkdir", "overwrite" and "cancel-transfer", its notices printed as events:
//   entry NAME SIZE CODE ... then listed FOLDER COUNT    a listing ("-" names the drive list)
//   list-error TEXT                                       a listing failed or was refused
//   progress PCT PATH, transfer-done, transfer-error TEXT a transfer
//   folder-created PATH, mkdir-error TEXT                 a folder creation
// Names and texts are printed as one word each: blanks, "%" and control bytes as %XX.
//
// Threads: the commands on the command loop's thread, the events from the engine's threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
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
  explicit TransferCommands(EventPrinter& printer);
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
  std::string Overwrite(const std::string& mode);
  void Cancel();

  // filetransfer::TransferUser
  filetransfer::ConsentReply AskFileAccess() override;
  filetransfer::OverwriteChoice AskOverwrite(const std::string& path, bool remote) override;
  void Notify(const filetransfer::TransferNotice& notice) override;

 private:
  EventPrinter& printer_;
  filetransfer::PacketLayerTransferLink link_;
  std::unique_ptr<filetransfer::FileTransfer> engine_;
  std::atomic<bool> overwrite_all_{true};
  std::mutex mu_;        // guards listing_
  std::string listing_;  // the folder whose listing was asked for last
  std::string mkdir_path_;
};

}  // namespace vqr::master

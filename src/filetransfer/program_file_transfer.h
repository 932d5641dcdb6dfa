// File transfer in vqr_k: the engine over the packet layer, asking the person at this computer
// through the program's front end (a dialog, or the terminal) whether a participant may reach
// this computer's files. The program entry builds one, hands it to the session options with
// AddTo, Binds it once the session exists and Stops it before the session goes away.
//
// With windows, the file transfer window's user may be set beside the program's own: notices go
// to both, overwrite and consent questions to the window's user.
//
// Threads: as FileTransfer; questions are asked from the engine's serving thread.
#pragma once

#include <atomic>
#include <memory>

#include "app/program.h"
#include "filetransfer/file_transfer.h"
#include "filetransfer/packet_layer_transfer_link.h"
#include "session/session_subsystems.h"

namespace vqr::filetransfer {

class ProgramFileTransfer final : public TransferUser {
 public:
  // `program` must outlive this object.
  explicit ProgramFileTransfer(app::ProgramContext& program);
  ~ProgramFileTransfer() override;

  void AddTo(session::SessionSubsystemsOptions& options);
  // `session` must outlive the use (Stop before destroying it).
  void Bind(session::SessionSubsystems& session);
  void Stop();

  FileTransfer& engine() { return *engine_; }
  // Any thread; null removes it. `user` must stay valid until it is removed or Stop returned.
  void SetWindowUser(TransferUser* user) { window_user_ = user; }

  // TransferUser
  ConsentReply AskFileAccess() override;
  OverwriteChoice AskOverwrite(const std::string& path, bool remote) override;
  void Notify(const TransferNotice& notice) override;

 private:
  app::ProgramContext& program_;
  std::atomic<session::SessionSubsystems*> session_{nullptr};
  std::atomic<TransferUser*> window_user_{nullptr};
  PacketLayerTransferLink link_;
  std::unique_ptr<FileTransfer> engine_;
};

}  // namespace vqr::filetransfer

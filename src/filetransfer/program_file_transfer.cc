/*
 * Fits the file transfer engine into the program. The engine is built over `link_` with this
 * object as its user, and Bind points the link at the session's packet layer. The TransferUser
 * calls go to the window's user when one is set, with the front end asked for consent otherwise.
 * `session_` and `window_user_` are atomics because engine threads read them while the program
 * sets them.
 */
#include "filetransfer/program_file_transfer.h"

#include "app/front_end.h"
#include "app/settings.h"
#include "app/text_table.h"
#include "platform/platform.h"
#include "transport/network.h"

namespace vqr::filetransfer {

ProgramFileTransfer::ProgramFileTransfer(app::ProgramContext& program) : program_(program) {
  FileTransferOptions options;
  // Decided on each request. The master setting applies only while a bound session reports this
  // side as master; before Bind or after Stop, the other setting is used.
  options.ask_consent = [this] {
    session::SessionSubsystems* session = session_.load();
    const bool master = session != nullptr && session->IsSessionMaster();
    return (master ? program_.settings.m_ftranwarning : program_.settings.c_ftranwarning) != 0;
  };
  options.drive_list = [this] {
    platform::UserFolders* folders = program_.platform.folders.get();
    // Without a folder source, the drive list is built from empty home, desktop and documents
    // paths.
    if (folders == nullptr) return DriveList(SystemDriveSources("", "", ""));
    return DriveList(SystemDriveSources(folders->HomeFolder(), folders->DesktopFolder(),
                                        folders->DocumentsFolder()));
  };
  engine_ = std::make_unique<FileTransfer>(link_, *this, std::move(options));
}

ProgramFileTransfer::~ProgramFileTransfer() { Stop(); }

void ProgramFileTransfer::AddTo(session::SessionSubsystemsOptions& options) {
  options.sinks.file_transfer = engine_.get();
}

void ProgramFileTransfer::Bind(session::SessionSubsystems& session) {
  session_ = &session;
  link_.Attach(&session.network().packet_layer());
}

void ProgramFileTransfer::Stop() {
  engine_->Stop();
  link_.Attach(nullptr);
  session_ = nullptr;
}

ConsentReply ProgramFileTransfer::AskFileAccess() {
  // With windows, the question with its "remember my answer" box.
  if (TransferUser* window = window_user_.load()) return window->AskFileAccess();
  const app::Answer answer = program_.front_end.ShowMessage(
      program_.texts.LookupText("FILETRANSWARNING"), program_.texts.LookupText("FILETRANSFER"),
      app::Buttons::kYesNo, app::Icon::kQuestion);
  // Without a window, the answer is never remembered: `remember` is always false here.
  return {answer == app::Answer::kYes, false};
}

OverwriteChoice ProgramFileTransfer::AskOverwrite(const std::string& path, bool remote) {
  // Transfers of this side start in the window only.
  TransferUser* window = window_user_.load();
  return window != nullptr ? window->AskOverwrite(path, remote) : OverwriteChoice::kYes;
}

void ProgramFileTransfer::Notify(const TransferNotice& notice) {
  // Without a window user, notices go nowhere.
  if (TransferUser* window = window_user_.load()) window->Notify(notice);
}

}  // namespace vqr::filetransfer

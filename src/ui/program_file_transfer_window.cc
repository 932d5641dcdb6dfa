#include "ui/program_file_transfer_window.h"

#include "ui/choose_peer_dialog.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {

ProgramFileTransferWindow::ProgramFileTransferWindow(filetransfer::FileTransfer& engine,
                                                     SetWindowUser set_window_user,
                                                     UiThreadCaller& caller, QString title)
    : engine_(engine),
      set_window_user_(std::move(set_window_user)),
      caller_(caller),
      title_(std::move(title)),
      asker_([](const std::vector<std::string>& lines) { return ChoosePeerDialog::Ask(lines); }) {}

ProgramFileTransferWindow::~ProgramFileTransferWindow() = default;

void ProgramFileTransferWindow::Open(const std::vector<filetransfer::PeerCandidate>& participants,
                                     int32_t own) {
  if (engine_.transfer_running() && window_ && engine_.peer() != 0) {
    Show();  // the running transfer keeps its peer
    return;
  }
  const filetransfer::PeerChoice choice = filetransfer::ChoosePeer(participants, own);
  Open(choice.lines.empty() ? choice.peer : asker_(choice.lines));
}

void ProgramFileTransferWindow::Prepare(bool small_progress, const QString& small_title) {
  if (user_) return;
  FileTransferWindowUser::Options options;
  if (small_progress) options.engine = &engine_;
  options.small_title = small_title;
  user_ = std::make_unique<FileTransferWindowUser>(caller_, options);
  set_window_user_(user_.get());
}

void ProgramFileTransferWindow::FilesDropped(
    const std::vector<filetransfer::PeerCandidate>& participants, int32_t own,
    const std::string& paths) {
  Open(participants, own);
  if (window_ && window_->isVisible()) window_->UploadDropped(filetransfer::SplitPathList(paths));
}

void ProgramFileTransferWindow::Open(int32_t peer) {
  if (peer == 0) return;
  if (!user_) {
    user_ = std::make_unique<FileTransferWindowUser>(caller_);
    set_window_user_(user_.get());
  }
  if (!window_) {
    window_ = new FileTransferWindow(engine_);
    window_->setWindowTitle(title_);
    user_->Attach(window_);
  }
  window_->Open(peer);
  Show();
}

void ProgramFileTransferWindow::Show() {
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void ProgramFileTransferWindow::Close() {
  set_window_user_(nullptr);
  const bool ran = caller_.Run([this] {
    delete window_.data();
    user_.reset();
  });
  // When the windows' service has ended already, Qt's own shut-down removes the window; the user
  // belongs to the Qt thread and is left behind.
  if (!ran) (void)user_.release();
}

void ProgramFileTransferWindow::CloseOnUiThread() {
  set_window_user_(nullptr);
  delete window_.data();
  user_.reset();
}

}  // namespace vqr::ui

#include "ui/program_file_transfer_window.h"

#include "ui/ui_thread_caller.h"

namespace vqr::ui {

ProgramFileTransferWindow::ProgramFileTransferWindow(filetransfer::ProgramFileTransfer& files,
                                                     UiThreadCaller& caller, QString title)
    : files_(files), caller_(caller), title_(std::move(title)) {}

ProgramFileTransferWindow::~ProgramFileTransferWindow() = default;

void ProgramFileTransferWindow::Open(int32_t peer) {
  if (peer == 0) return;
  if (!user_) {
    user_ = std::make_unique<FileTransferWindowUser>(caller_);
    files_.SetWindowUser(user_.get());
  }
  if (!window_) {
    window_ = new FileTransferWindow(files_.engine());
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setWindowTitle(title_);
    user_->Attach(window_);
  }
  window_->Open(peer);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void ProgramFileTransferWindow::Close() {
  files_.SetWindowUser(nullptr);
  const bool ran = caller_.Run([this] {
    delete window_.data();
    user_.reset();
  });
  // When the windows' service has ended already, Qt's own shut-down removes the window; the user
  // belongs to the Qt thread and is left behind.
  if (!ran) (void)user_.release();
}

}  // namespace vqr::ui

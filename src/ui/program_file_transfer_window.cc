/*
 * Keeps a program's single file-transfer window and its engine user, both made on the Qt thread
 * only when first needed. Open with participants either keeps a running transfer's peer or chooses
 * one; Open with a peer makes the user and the window, reads their saved place and shows the
 * window. The saved place comes back on the keeper's thread and reaches the Qt thread through the
 * shared mailbox's context object. TakeDown deletes that context so that a late place is dropped,
 * then stores the window's last place; Close reaches TakeDown through the caller, and
 * CloseOnUiThread calls it directly.
 */
#include "ui/program_file_transfer_window.h"

#include <unistd.h>

#include <QGuiApplication>
#include <QScreen>

#include "filetransfer/window_position.h"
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

ProgramFileTransferWindow::~ProgramFileTransferWindow() {
  // A place read after this has nowhere to go.
  std::lock_guard lock(mailbox_->mu);
  // The keeper's callback holds its own shared copy of the mailbox, so its mutex stays valid after
  // this object is gone, and a callback that finds a null context posts nothing.
  mailbox_->context = nullptr;
}

void ProgramFileTransferWindow::Open(const std::vector<filetransfer::PeerCandidate>& participants,
                                     int32_t own) {
  // The choice is skipped only when a transfer runs, a window exists and the engine has a peer;
  // otherwise the peer is chosen again even if a window already exists.
  if (engine_.transfer_running() && window_ && engine_.peer() != 0) {
    Show();  // the running transfer keeps its peer
    return;
  }
  const filetransfer::PeerChoice choice = filetransfer::ChoosePeer(participants, own);
  // Non-empty lines mean the user must pick, as with three candidates; with two candidates and own
  // 1, the other one (2) comes back directly. A cancel (0) or having no peer ends in Open(0),
  // which does nothing.
  Open(choice.lines.empty() ? choice.peer : asker_(choice.lines));
}

void ProgramFileTransferWindow::Prepare(bool small_progress, const QString& small_title) {
  // Once a user exists, later calls keep the first options, including a user made by an earlier
  // Open.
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
  // If no peer was chosen, the window is absent or still hidden, so the dropped paths are
  // discarded.
  if (window_ && window_->isVisible()) window_->UploadDropped(filetransfer::SplitPathList(paths));
}

void ProgramFileTransferWindow::Open(int32_t peer) {
  if (peer == 0) return;
  if (!user_) {
    // Without Prepare, the user gets default options and is handed to the engine only now.
    user_ = std::make_unique<FileTransferWindowUser>(caller_);
    set_window_user_(user_.get());
  }
  if (!window_) {
    window_ = new FileTransferWindow(engine_);
    window_->setWindowTitle(title_);
    user_->Attach(window_);
    // The place is requested only when the window is newly made.
    ReadPosition();
  }
  window_->Open(peer);
  Show();
}

void ProgramFileTransferWindow::ReadPosition() {
  if (keeper_ == nullptr || !position_name_.empty()) return;  // once per run
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  char host[256] = {};
  // Passing one byte less than the buffer keeps its last byte zero, so the name stays terminated
  // even when truncated.
  gethostname(host, sizeof host - 1);
  position_name_ = filetransfer::WindowPositionName(host, screen->geometry().width());
  {
    std::lock_guard lock(mailbox_->mu);
    if (mailbox_->context == nullptr) mailbox_->context = new QObject;
  }
  // Runs on the keeper's thread; `this` is used only inside the queued call, which can run only
  // while the context lives.
  keeper_->Fetch(position_name_, [this, mailbox = mailbox_](const std::string& value) {
    std::lock_guard lock(mailbox->mu);
    // The context is deleted with its posted events, so PlaceAt never runs after the closing.
    if (mailbox->context != nullptr) {
      QMetaObject::invokeMethod(
          mailbox->context, [this, value] { PlaceAt(value); }, Qt::QueuedConnection);
    }
  });
}

void ProgramFileTransferWindow::PlaceAt(const std::string& value) {
  const QScreen* screen = QGuiApplication::primaryScreen();
  const std::optional<filetransfer::WindowRect> saved = filetransfer::DecodeWindowPosition(value);
  // An unreadable value, a missing window or a missing screen leaves the window where the window
  // system put it.
  if (!window_ || screen == nullptr || !saved) return;
  const QRect s = screen->geometry();
  const std::optional<filetransfer::WindowRect> clipped = filetransfer::ClipToScreen(
      *saved, {s.left(), s.top(), s.left() + s.width(), s.top() + s.height()});
  if (!clipped) return;
  window_->setGeometry(clipped->left, clipped->top, clipped->right - clipped->left,
                       clipped->bottom - clipped->top);
}

void ProgramFileTransferWindow::Show() {
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void ProgramFileTransferWindow::Close() {
  set_window_user_(nullptr);
  // When the windows' service has ended already, Qt's own shut-down removes the window; the user
  // belongs to the Qt thread and is left behind.
  if (!caller_.Run([this] { TakeDown(); })) (void)user_.release();
}

void ProgramFileTransferWindow::CloseOnUiThread() {
  // The engine has to let go of the user before TakeDown deletes it.
  set_window_user_(nullptr);
  TakeDown();
}

void ProgramFileTransferWindow::TakeDown() {
  std::optional<filetransfer::WindowRect> place;
  if (window_) {
    const QRect g = window_->geometry();
    // Width and height become exclusive edges: (70, 80) at 500x300 is stored as {70, 80, 570,
    // 380}.
    place = filetransfer::WindowRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
  }
  delete window_.data();
  user_.reset();
  QObject* context = nullptr;
  {
    std::lock_guard lock(mailbox_->mu);
    // The swap happens under the lock and the delete happens outside it, so the keeper's thread
    // sees null from here on and never waits on a deletion.
    std::swap(context, mailbox_->context);
  }
  delete context;  // a place posted but not yet handed over is dropped with it
  // Written on the keeper's thread: a relay that is slow to answer never holds this one.
  if (place && keeper_ != nullptr && !position_name_.empty()) {
    keeper_->Store(position_name_, filetransfer::EncodeWindowPosition(*place));
  }
}

}  // namespace vqr::ui

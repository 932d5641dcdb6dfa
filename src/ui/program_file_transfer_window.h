// A program's file transfer window, opened from the viewer's file-transfer button: the window and
// its engine user are made on the Qt thread at the first Open and handed to the program's engine
// (through `set_window_user`: notices to both the program and the window, overwrite questions to
// the window).
//
// Threads: Open and CloseOnUiThread on the Qt thread; Close on any other thread after the engine
// stopped (it waits for the Qt thread through `caller`, which runs what it is given there). The
// Qt thread never waits for the engine, nor for the relay: the window only posts to the engine,
// and its saved place is read and written on the position keeper's thread.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filetransfer/file_transfer.h"
#include "filetransfer/peer_choice.h"
#include "filetransfer/position_keeper.h"
#include "ui/file_transfer_window.h"

namespace vqr::ui {

class UiThreadCaller;

class ProgramFileTransferWindow {
 public:
  // Hands the engine the window's user (null: takes it back). Once it returns with null, the
  // engine no longer calls the old user.
  using SetWindowUser = std::function<void(filetransfer::TransferUser*)>;
  // Asks which of `lines` ("#ID: NAME") to browse; the ID, or 0 when cancelled.
  using PeerAsker = std::function<int32_t(const std::vector<std::string>& lines)>;

  // `engine` and `caller` must outlive this object; `title` is the window's title.
  ProgramFileTransferWindow(filetransfer::FileTransfer& engine, SetWindowUser set_window_user,
                            UiThreadCaller& caller, QString title);
  ~ProgramFileTransferWindow();

  // Qt thread, before the first Open: hands the engine the window's user at once, so that the
  // consent question (with its "remember my answer" box) and, with `small_progress`, the small
  // progress window of transfers the other participant drives are there before the window is
  // ever opened. `small_title` titles the small window.
  void Prepare(bool small_progress, const QString& small_title);
  // Qt thread: shows the window. When no transfer runs, the peer is chosen anew among
  // `participants` (table order; `own` is this side's ID): the other one of two, or the one the
  // user picks when there are more (nothing happens when there is none or the user cancels).
  // While a transfer runs the window shows with the peer it has.
  void Open(const std::vector<filetransfer::PeerCandidate>& participants, int32_t own);
  // Qt thread: files dropped onto the viewer ("path;path;"): opens the window as Open does and
  // uploads them into the peer's Desktop folder.
  void FilesDropped(const std::vector<filetransfer::PeerCandidate>& participants, int32_t own,
                    const std::string& paths);
  // Qt thread: shows the window browsing `peer` (0: nothing happens).
  void Open(int32_t peer);
  // Not on the Qt thread, after the engine stopped: destroys the window and its user there.
  void Close();
  // Qt thread, the engine may still run: takes the user back from the engine, then destroys the
  // window and its user. `caller` must be closed first, so that no question waits for this thread.
  void CloseOnUiThread();
  // Both closings hand the window's place to the position keeper, when there is one and the
  // window was opened; neither waits for it to be written.

  // Before the first Open; `keeper` must outlive the closing. The saved place is read at the
  // first opening (the window moves there, clipped to the screen, once it arrives) and written
  // at the closing.
  void SetPositionKeeper(filetransfer::PositionKeeper* keeper) { keeper_ = keeper; }

  // Tests: how the user is asked to choose among more than two participants.
  void SetPeerAsker(PeerAsker asker) { asker_ = std::move(asker); }
  // Qt thread; null before the first Open (tests).
  FileTransferWindow* window() const { return window_; }
  FileTransferWindowUser* user() const { return user_.get(); }

 private:
  // Where a place read by the keeper is handed to the Qt thread: `context` lives on the Qt thread
  // until the closing. The keeper's thread posts to it only under `mu`, the Qt thread clears it
  // under `mu` before deleting it; neither holds `mu` for longer than a post.
  struct PlaceMailbox {
    std::mutex mu;
    QObject* context = nullptr;
  };

  void Show();
  void ReadPosition();                     // Qt thread, at the first opening
  void PlaceAt(const std::string& value);  // Qt thread
  // Qt thread: destroys the window and its user and hands the window's place to the keeper.
  void TakeDown();

  filetransfer::FileTransfer& engine_;
  SetWindowUser set_window_user_;
  UiThreadCaller& caller_;
  QString title_;
  PeerAsker asker_;
  filetransfer::PositionKeeper* keeper_ = nullptr;
  std::string position_name_;  // set at the first opening (Qt thread)
  std::shared_ptr<PlaceMailbox> mailbox_ = std::make_shared<PlaceMailbox>();
  // Both made and destroyed on the Qt thread.
  std::unique_ptr<FileTransferWindowUser> user_;
  QPointer<FileTransferWindow> window_;
};

}  // namespace vqr::ui

// A program's file transfer window, opened from the viewer's file-transfer button: the window and
// its engine user are made on the Qt thread at the first Open and handed to the program's engine
// (notices to both the program and the window, overwrite questions to the window).
//
// Threads: Open on the Qt thread; Close on any other thread after the engine stopped (it waits
// for the Qt thread through `caller`, which runs what it is given there). The Qt thread never
// waits for the engine: the window only posts to it.
#pragma once

#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>

#include "filetransfer/program_file_transfer.h"
#include "ui/file_transfer_window.h"

namespace vqr::ui {

class UiThreadCaller;

class ProgramFileTransferWindow {
 public:
  // `files` and `caller` must outlive this object; `title` is the window's title.
  ProgramFileTransferWindow(filetransfer::ProgramFileTransfer& files, UiThreadCaller& caller,
                            QString title);
  ~ProgramFileTransferWindow();

  // Qt thread: shows the window browsing `peer` (0: nothing happens).
  void Open(int32_t peer);
  // Not on the Qt thread, after the engine stopped: destroys the window and its user there.
  void Close();

  // Qt thread; null before the first Open (tests).
  FileTransferWindow* window() const { return window_; }

 private:
  filetransfer::ProgramFileTransfer& files_;
  UiThreadCaller& caller_;
  QString title_;
  // Both made and destroyed on the Qt thread.
  std::unique_ptr<FileTransferWindowUser> user_;
  QPointer<FileTransferWindow> window_;
};

}  // namespace vqr::ui

// The explorer-like file transfer window of the viewing side: this computer's files on the left,
// the peer's on the right, each pane with its drive list, the path line and the listed items;
// copy buttons for both directions, a progress bar with a cancel button, and the overwrite
// question (yes / no / yes to all / no to all).
//
// Threads: the window lives on the Qt thread and only posts to the engine (every engine call it
// makes returns at once; listings, copies and cancels run on the engine's threads). The engine's
// notices reach it through FileTransferWindowUser, which posts them to the Qt thread; the engine's
// questions wait on their own engine thread for the Qt thread, never the other way round.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "filetransfer/file_transfer.h"
#include "filetransfer/transfer_ports.h"
#include "ui/small_progress_window.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace vqr::ui {

class UiThreadCaller;

// The answer to the overwrite question; kNoToAll answers No for the rest of the copy.
enum class OverwriteAnswer { kYes, kNo, kYesToAll, kNoToAll, kCancel };

class FileTransferWindow final : public QWidget {
  Q_OBJECT

 public:
  // Asks about one existing destination; empty: a message box.
  using OverwriteAsker = std::function<OverwriteAnswer(const QString& path, bool remote)>;

  // `engine` must outlive the window. Qt thread.
  explicit FileTransferWindow(filetransfer::FileTransfer& engine, QWidget* parent = nullptr);
  ~FileTransferWindow() override;

  // Chooses the peer and lists both drive lists.
  void Open(int32_t peer);
  // Qt thread: a notice of the engine.
  void HandleNotice(const filetransfer::TransferNotice& notice);
  // Qt thread (called for the engine's thread, which waits for the answer).
  filetransfer::OverwriteChoice AskOverwrite(const std::string& path, bool remote);
  void SetOverwriteAsker(OverwriteAsker asker) { asker_ = std::move(asker); }

  // The folder shown in each pane ("" is the drive list).
  void NavigateLocal(const std::string& folder);
  void NavigateRemote(const std::string& folder);
  // Selects the rows of a pane whose names are given (tests and keyboard users).
  void SelectLocal(const QStringList& names);
  void SelectRemote(const QStringList& names);
  void CopyToRemote();
  void CopyToLocal();
  void Cancel();
  // Files dropped onto the viewer: uploaded into the peer's Desktop folder.
  void UploadDropped(const filetransfer::Paths& paths);
  // Asks for a name and creates that folder in the pane's folder (0 local, 1 remote).
  void NewFolder(int pane);
  // Tests: how the new folder's name is asked, and how errors are shown (empty: dialogs).
  void SetFolderNameAsker(std::function<std::optional<QString>()> asker) {
    name_asker_ = std::move(asker);
  }
  void SetErrorShower(std::function<void(const QString&)> shower) {
    error_shower_ = std::move(shower);
  }

  // For tests and the status line.
  QPushButton* new_folder_button(int pane) const { return panes_[pane].new_folder; }
  QTreeWidget* local_list() const { return panes_[0].list; }
  QTreeWidget* remote_list() const { return panes_[1].list; }
  QProgressBar* progress() const { return progress_; }
  QString status() const;

  // The size column: "" for drives, "-" for folders, otherwise whole KB with "." between groups
  // of three digits (0 bytes "0 KB", 1 to 1023 bytes "1 KB").
  static QString SizeText(const filetransfer::DirEntry& entry, bool drive_list);

 signals:
  // A listing of the pane (0 local, 1 remote) was shown; a transfer ended (percent -1).
  void ListingShown(int pane, const QString& folder);
  void TransferEnded();

 private:
  struct Pane {
    QComboBox* drives = nullptr;
    QLineEdit* path = nullptr;
    QTreeWidget* list = nullptr;
    QPushButton* new_folder = nullptr;
    std::string folder;
  };
  QWidget* MakePane(Pane& pane, const QString& title, int index);
  void Navigate(int index, const std::string& folder);
  void Show(int index, const std::string& folder, const std::string& error);
  void Activate(int index, QTreeWidgetItem* item);
  void Select(int index, const QStringList& names);
  filetransfer::Paths Selected(int index) const;
  void SetStatus(const QString& text);
  void ShowError(const QString& text);
  // Rows of one pane dropped onto the other.
  void Dropped(int from, int to);

  filetransfer::FileTransfer& engine_;
  Pane panes_[2];
  QPushButton* to_remote_;
  QPushButton* to_local_;
  QProgressBar* progress_;
  QLabel* status_;
  QPushButton* cancel_;
  OverwriteAsker asker_;
  std::function<std::optional<QString>()> name_asker_;
  std::function<void(const QString&)> error_shower_;
  bool failed_ = false;  // an error was reported for the copy in progress
  // The choice of "yes to all" / "no to all" for the copy in progress (Qt thread).
  enum class Sticky { kNone, kAll, kNoneOfThem } sticky_ = Sticky::kNone;
};

// The engine's user for a window: notices are posted to the window on the Qt thread, questions
// are asked there through `caller` (the asking engine thread waits). Made and destroyed on the Qt
// thread; the engine must be stopped before it goes, and `caller` closed before the engine is
// stopped (Stop waits for the engine's threads, one of which may wait for a question).
class FileTransferWindowUser final : public filetransfer::TransferUser {
 public:
  struct Options {
    // The progress of transfers while the window is not shown (the other participant copies this
    // computer's files) goes to a SmallProgressWindow, whose cancel button cancels through
    // `engine`. Null: such progress is not shown.
    filetransfer::FileTransfer* engine = nullptr;
    QString small_title;
  };
  explicit FileTransferWindowUser(UiThreadCaller& caller);
  FileTransferWindowUser(UiThreadCaller& caller, Options options);
  ~FileTransferWindowUser() override;
  // Qt thread; null detaches.
  void Attach(FileTransferWindow* window);

  // The question with a "remember my answer" box.
  filetransfer::ConsentReply AskFileAccess() override;
  filetransfer::OverwriteChoice AskOverwrite(const std::string& path, bool remote) override;
  void Notify(const filetransfer::TransferNotice& notice) override;

  // Qt thread: the small progress window while it is shown (tests).
  SmallProgressWindow* small_progress() const { return small_; }
  // Tests: answers the consent question instead of the dialog.
  void SetConsentAsker(std::function<filetransfer::ConsentReply()> asker) {
    consent_asker_ = std::move(asker);
  }

 private:
  void Route(const filetransfer::TransferNotice& notice);  // Qt thread

  UiThreadCaller& caller_;
  const Options options_;
  std::function<filetransfer::ConsentReply()> consent_asker_;
  QPointer<SmallProgressWindow> small_;  // Qt thread only
  QObject* context_;                     // lives on the Qt thread; posted notices run in it
  QPointer<FileTransferWindow> window_;  // Qt thread only
};

}  // namespace vqr::ui

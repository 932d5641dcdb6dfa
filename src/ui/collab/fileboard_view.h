// The fileboard tab of the collaboration window: the board's files with their sizes, the upload,
// download and remove buttons, and while a transfer runs its progress and a cancel button in place
// of the security hint. The buttons hand their requests to the owner's actions, which must not
// wait (a worker runs what waits). Qt thread.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "collab/fileboard_client.h"
#include "collab/fileboard_list.h"

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace vqr::ui {

class FileboardView : public QWidget {
  Q_OBJECT

 public:
  struct Actions {
    std::function<void(const std::string& local_path)> upload;
    std::function<void(const std::string& name, const std::string& local_path)> download;
    std::function<void(const std::string& name)> remove;
    std::function<void()> cancel;
    // Opens a downloaded file; may be empty.
    std::function<void(const std::string& local_path)> open;
  };

  // `texts` must outlive the view; `title` titles its message boxes.
  FileboardView(const app::TextTable& texts, QString title, QWidget* parent = nullptr);

  void set_actions(Actions actions) { actions_ = std::move(actions); }

  void ShowList(const std::vector<collab::FileboardEntry>& table);
  // A transfer runs (0 to 100).
  void ShowProgress(int percent);
  void TransferEnded(const collab::FileboardOutcome& outcome);
  void SetUploadAllowed(bool allowed);
  void SetMaster(bool master);

  QListWidget* list() const { return list_; }
  QPushButton* upload_button() const { return upload_; }
  QPushButton* download_button() const { return download_; }
  QPushButton* remove_button() const { return remove_; }

 private:
  void Upload();
  void Download();
  void Remove();
  // The entry of the selected row, or nullptr.
  const collab::FileboardEntry* Selected() const;
  void Tell(const QString& text);
  void SetRunning(bool running);

  const app::TextTable& texts_;
  const QString title_;
  Actions actions_;
  QListWidget* list_;
  QPushButton* upload_;
  QPushButton* download_;
  QPushButton* remove_;
  QPushButton* cancel_;
  QProgressBar* progress_;
  QLabel* hint_;
  std::vector<collab::FileboardEntry> entries_;
  bool master_ = false;
};

}  // namespace vqr::ui

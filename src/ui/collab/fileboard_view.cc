/*
 * Shows the fileboard's entries in a list and keeps a copy of them, so that the selected row leads
 * back to its entry. The upload, download and remove buttons check the selection, completeness and
 * master rights here, and tell refusals in message boxes. Accepted requests go to the owner's
 * actions. ShowProgress and TransferEnded switch the status row between progress-and-cancel and
 * the hint through SetRunning.
 */
#include "ui/collab/fileboard_view.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/cp1252.h"
#include "ui/ui_text.h"

namespace vqr::ui {

FileboardView::FileboardView(const app::TextTable& texts, QString title, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      title_(std::move(title)),
      list_(new QListWidget(this)),
      upload_(new QPushButton(CaptionText(texts.LookupText("BUTUPLOAD")), this)),
      download_(new QPushButton(CaptionText(texts.LookupText("BUTDOWNLOAD")), this)),
      remove_(new QPushButton(CaptionText(texts.LookupText("BUTREMOVE")), this)),
      cancel_(new QPushButton(CaptionText(texts.LookupText("BUTCANCEL")), this)),
      progress_(new QProgressBar(this)),
      hint_(new QLabel(LabelText(texts.LookupText("SECHINT")), this)) {
  list_->setObjectName("files");
  auto* buttons = new QHBoxLayout;
  // Only the three request buttons share the fixed size; cancel sits in the status row.
  for (QPushButton* b : {upload_, download_, remove_}) {
    b->setFixedSize(100, 30);
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  auto* status = new QHBoxLayout;
  progress_->setRange(0, 100);
  status->addWidget(progress_, 1);
  status->addWidget(cancel_);
  status->addWidget(hint_, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(buttons);
  layout->addLayout(status);
  // The view starts idle: the hint is shown, and the progress bar and cancel are hidden.
  SetRunning(false);
  // Remove is enabled only by SetMaster(true).
  remove_->setEnabled(false);
  connect(upload_, &QPushButton::clicked, this, [this] { Upload(); });
  connect(download_, &QPushButton::clicked, this, [this] { Download(); });
  connect(remove_, &QPushButton::clicked, this, [this] { Remove(); });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (actions_.cancel) actions_.cancel();
  });
}

void FileboardView::ShowList(const std::vector<collab::FileboardEntry>& table) {
  // entries_ and the list rows are rebuilt together and in the same order, so row i is
  // entries_[i].
  entries_ = table;
  list_->clear();
  QFileIconProvider icons;
  const std::string incomplete = texts_.LookupText("INCOMPLETE");
  for (const collab::FileboardEntry& entry : entries_) {
    const QString row = QString::fromStdString(collab::FileboardRowText(entry, "")) +
                        (entry.incomplete ? LabelText(incomplete) : QString());
    list_->addItem(
        new QListWidgetItem(icons.icon(QFileInfo(QString::fromStdString(entry.name))), row));
  }
}

void FileboardView::ShowProgress(int percent) {
  // Any progress report switches the status row to the running state.
  SetRunning(true);
  progress_->setValue(percent);
}

void FileboardView::TransferEnded(const collab::FileboardOutcome& outcome) {
  SetRunning(false);
  // A failure of any kind, including a refused start or a failed removal, ends in a message box
  // with outcome.error as UTF-8.
  if (!outcome.ok) {
    Tell(QString::fromStdString(outcome.error));
    return;
  }
  // Only a successful download offers to open the file; successful uploads and removals end
  // silently.
  if (outcome.kind != collab::FileboardState::kDownloading) return;
  const QString question =
      LabelText(texts_.LookupText("DOWNLOADED", app::Utf8ToCp1252(outcome.local_path)));
  // The file is opened only on Yes and only when an open action is set.
  if (QMessageBox::question(this, title_, question) == QMessageBox::Yes && actions_.open) {
    actions_.open(outcome.local_path);
  }
}

void FileboardView::SetUploadAllowed(bool allowed) { upload_->setEnabled(allowed); }

void FileboardView::SetMaster(bool master) {
  master_ = master;
  remove_->setEnabled(master);
}

void FileboardView::Upload() {
  const QString path = QFileDialog::getOpenFileName(
      this, title_, QString(), LabelText(texts_.LookupText("ALLFILES")) + QStringLiteral(" (*)"),
      nullptr, QFileDialog::DontUseNativeDialog);
  // A cancelled file dialog returns an empty path, and then nothing is requested.
  if (!path.isEmpty() && actions_.upload) actions_.upload(path.toStdString());
}

void FileboardView::Download() {
  const collab::FileboardEntry* entry = Selected();
  // Nothing happens without a selection.
  if (!entry) return;
  // Incomplete entries cannot be downloaded; the user is told so instead.
  if (entry->incomplete) {
    Tell(LabelText(texts_.LookupText("FILENOTREADY")));
    return;
  }
  // The board name is offered as the file name to save under.
  const QString path =
      QFileDialog::getSaveFileName(this, title_, QString::fromStdString(entry->name), QString(),
                                   nullptr, QFileDialog::DontUseNativeDialog);
  if (!path.isEmpty() && actions_.download) actions_.download(entry->name, path.toStdString());
}

void FileboardView::Remove() {
  // This check repeats the disabled state of the button in case Remove is reached while not
  // master.
  if (!master_) {
    Tell(LabelText(texts_.LookupText("MASTERONLY")));
    return;
  }
  const collab::FileboardEntry* entry = Selected();
  if (!entry) return;
  if (entry->incomplete) {
    Tell(LabelText(texts_.LookupText("FILENOTREADYDELETE")));
    return;
  }
  if (actions_.remove) actions_.remove(entry->name);
}

const collab::FileboardEntry* FileboardView::Selected() const {
  const int row = list_->currentRow();
  // currentRow is -1 when nothing is selected. The size check also keeps a row beyond the copied
  // entries from being indexed.
  if (row < 0 || static_cast<size_t>(row) >= entries_.size()) return nullptr;
  return &entries_[static_cast<size_t>(row)];
}

void FileboardView::Tell(const QString& text) { QMessageBox::information(this, title_, text); }

void FileboardView::SetRunning(bool running) {
  // The progress bar and cancel take the place of the security hint while a transfer runs.
  progress_->setVisible(running);
  cancel_->setVisible(running);
  hint_->setVisible(!running);
}

}  // namespace vqr::ui

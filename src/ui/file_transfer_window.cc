/*
 * Shows a two-pane file transfer window, local as index 0 and remote as index 1, each pane with a
 * drive combo, a path field, a new-folder button and a sortable list. Navigating clears a pane and
 * asks the engine for a listing; the listing arrives later as a notice, which HandleNotice routes
 * to Show, and Show draws it only when it is for the pane's current folder. The copy buttons and
 * drags between the two lists start uploads or downloads, and overwrite questions are answered per
 * file or remembered for the rest of the transfer. FileTransferWindowUser carries the engine's
 * questions and notices onto the Qt thread and opens a small progress window when progress arrives
 * while the main window is hidden.
 */
#include "ui/file_transfer_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/new_folder_dialog.h"
#include "ui/small_progress_window.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {
namespace {

using filetransfer::DirEntry;
using filetransfer::FileTables;
using filetransfer::NoticeKind;
using filetransfer::OverwriteChoice;

// Column 0 of each row holds its full path and whether it opens as a folder; column 1 uses the
// same Qt::UserRole for the byte size, which does not clash because it is a different column.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFolderRole = Qt::UserRole + 1;

// Engine strings are read as UTF-8, with their length given explicitly.
QString Utf8(const std::string& text) {
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

bool IsFolder(const DirEntry& e) { return (e.code & filetransfer::kFolderAttribute) != 0; }

// "/a/b/" -> "/a/"; "/" -> "" (the drive list).
std::string ParentOf(const std::string& folder) {
  std::string s = folder;
  if (!s.empty() && s.back() == '/') s.pop_back();
  const size_t slash = s.rfind('/');
  // With no slash left, the result is empty, which stands for the drive list. For example,
  // "C:/dir/" becomes "C:/dir", the last slash is at index 2, and the result is "C:/"; "C:/"
  // becomes "C:", there is no slash, and the result is "".
  return slash == std::string::npos ? std::string() : s.substr(0, slash + 1);
}

// Sorts sizes by number and keeps ".." first whatever the order.
class Row final : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  bool operator<(const QTreeWidgetItem& other) const override {
    // A ".." row sorts before everything in ascending order. In descending order the view reverses
    // the comparison, so returning other_up still keeps ".." at the top.
    const bool up = text(0) == "..";
    const bool other_up = other.text(0) == "..";
    if (up != other_up) {
      const Qt::SortOrder order =
          treeWidget() ? treeWidget()->header()->sortIndicatorOrder() : Qt::AscendingOrder;
      return order == Qt::AscendingOrder ? up : other_up;
    }
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    // The size column compares the raw byte count kept in UserRole, not the grouped KB text, so
    // "10 KB" sorts after "9 KB".
    if (column == 1) {
      return data(1, Qt::UserRole).toULongLong() < other.data(1, Qt::UserRole).toULongLong();
    }
    // Every other column compares its text using the user's locale.
    return text(column).localeAwareCompare(other.text(column)) < 0;
  }
};

// The drag payload carries only the source pane's index; the drop side reads that pane's selection
// itself through Dropped.
constexpr char kRowsMime[] = "application/x-velquor-file-rows";

// A pane's list: its selected rows can be dragged onto the other pane's list (and nowhere else).
class PaneList final : public QTreeWidget {
 public:
  PaneList(int index, std::function<void(int from, int to)> dropped, QWidget* parent)
      : QTreeWidget(parent), index_(index), dropped_(std::move(dropped)) {
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    viewport()->setAcceptDrops(true);  // drops land on the viewport
  }

 protected:
  QStringList mimeTypes() const override { return {kRowsMime}; }
  QMimeData* mimeData(const QList<QTreeWidgetItem*>& items) const override {
    if (items.isEmpty()) return nullptr;
    auto* data = new QMimeData;
    data->setData(kRowsMime, QByteArray::number(index_));
    return data;
  }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (FromOther(e->mimeData())) {
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    if (FromOther(e->mimeData())) {
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else {
      e->ignore();
    }
  }
  void dropEvent(QDropEvent* e) override {
    // A drop from the same list or from outside the window is refused; a drop from the other pane
    // calls back with (source, target).
    if (!FromOther(e->mimeData())) return e->ignore();
    e->setDropAction(Qt::CopyAction);
    e->accept();
    dropped_(1 - index_, index_);
  }

 private:
  bool FromOther(const QMimeData* data) const {
    // Accepts only the payload written by the opposite pane: pane 1 accepts "0" and pane 0 accepts
    // "1".
    return data != nullptr && data->hasFormat(kRowsMime) &&
           data->data(kRowsMime) == QByteArray::number(1 - index_);
  }

  const int index_;
  const std::function<void(int, int)> dropped_;
};

}  // namespace

// Sizes are shown in whole KB, rounded down, with dots between groups of thousands; drive rows
// show nothing and folders show a dash. For example, 5,000,000 bytes / 1024 = 4882, shown as
// "4.882 KB". Any size from 1 to 1023 bytes shows "1 KB" rather than 0.
QString FileTransferWindow::SizeText(const DirEntry& entry, bool drive_list) {
  if (drive_list) return {};
  if (IsFolder(entry)) return QStringLiteral("-");
  if (entry.size == 0) return QStringLiteral("0 KB");
  if (entry.size < 1024) return QStringLiteral("1 KB");
  const std::string digits = std::to_string(entry.size / 1024);
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A dot goes before each digit that begins a group of three counted from the right; for
    // "4882", at i = 1, (4 - 1) % 3 == 0.
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
    grouped += digits[i];
  }
  return Utf8(grouped) + QStringLiteral(" KB");
}

FileTransferWindow::FileTransferWindow(filetransfer::FileTransfer& engine, QWidget* parent)
    : QWidget(parent), engine_(engine) {
  setWindowTitle(tr("File transfer"));
  auto* top = new QVBoxLayout(this);
  auto* panes = new QHBoxLayout;
  panes->addWidget(MakePane(panes_[0], tr("Local computer"), 0), 1);
  auto* buttons = new QVBoxLayout;
  buttons->addStretch();
  to_remote_ = new QPushButton(tr("Copy >>"), this);
  to_local_ = new QPushButton(tr("<< Copy"), this);
  to_remote_->setObjectName("copyToRemote");
  to_local_->setObjectName("copyToLocal");
  buttons->addWidget(to_remote_);
  buttons->addWidget(to_local_);
  buttons->addStretch();
  panes->addLayout(buttons);
  panes->addWidget(MakePane(panes_[1], tr("Remote computer"), 1), 1);
  top->addLayout(panes, 1);

  auto* bottom = new QHBoxLayout;
  status_ = new QLabel(this);
  progress_ = new QProgressBar(this);
  progress_->setRange(0, 100);
  progress_->setValue(0);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName("cancelTransfer");
  // Cancel stays disabled until a copy starts; the end notice, which has a negative percent,
  // disables it again.
  cancel_->setEnabled(false);
  bottom->addWidget(status_, 1);
  bottom->addWidget(progress_, 1);
  bottom->addWidget(cancel_);
  top->addLayout(bottom);

  connect(to_remote_, &QPushButton::clicked, this, [this] { CopyToRemote(); });
  connect(to_local_, &QPushButton::clicked, this, [this] { CopyToLocal(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
  resize(860, 520);
}

FileTransferWindow::~FileTransferWindow() = default;

QWidget* FileTransferWindow::MakePane(Pane& pane, const QString& title, int index) {
  auto* box = new QWidget(this);
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(title, box));
  pane.drives = new QComboBox(box);
  pane.path = new QLineEdit(box);
  pane.new_folder = new QPushButton(tr("New folder"), box);
  pane.new_folder->setToolTip(tr("New folder"));
  pane.list = new PaneList(
      index, [this](int from, int to) { Dropped(from, to); }, box);
  pane.list->setColumnCount(3);
  pane.list->setHeaderLabels({tr("Name"), tr("Size"), tr("Type")});
  pane.list->setRootIsDecorated(false);
  pane.list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  pane.list->setSortingEnabled(true);
  pane.list->sortByColumn(0, Qt::AscendingOrder);
  pane.list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  layout->addWidget(pane.drives);
  auto* path_row = new QHBoxLayout;
  path_row->addWidget(pane.path, 1);
  path_row->addWidget(pane.new_folder);
  layout->addLayout(path_row);
  layout->addWidget(pane.list, 1);
  connect(pane.new_folder, &QPushButton::clicked, this, [this, index] { NewFolder(index); });
  connect(pane.drives, &QComboBox::activated, this, [this, index](int row) {
    // Show stores each drive's name as its item data, so choosing a drive navigates to that name.
    Navigate(index, panes_[index].drives->itemData(row).toString().toStdString());
  });
  connect(pane.path, &QLineEdit::returnPressed, this, [this, index] {
    std::string folder = panes_[index].path->text().toStdString();
    // A typed path gets a trailing slash, because Show builds child paths by appending names
    // directly to the folder.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    Navigate(index, folder);
  });
  connect(pane.list, &QTreeWidget::itemActivated, this,
          [this, index](QTreeWidgetItem* item, int) { Activate(index, item); });
  return box;
}

// Lists both panes' current folders for the new peer. A pane that is inside a folder also requests
// the drive list (""), because only that listing fills the combo.
void FileTransferWindow::Open(int32_t peer) {
  engine_.OpenPeer(peer);
  Navigate(0, panes_[0].folder);
  Navigate(1, panes_[1].folder);
  if (!panes_[0].folder.empty()) engine_.RequestLocalListing("");
  if (!panes_[1].folder.empty()) engine_.RequestListing("");
}

void FileTransferWindow::NavigateLocal(const std::string& folder) { Navigate(0, folder); }
void FileTransferWindow::NavigateRemote(const std::string& folder) { Navigate(1, folder); }

void FileTransferWindow::Navigate(int index, const std::string& folder) {
  Pane& pane = panes_[index];
  pane.folder = folder;
  pane.path->setText(Utf8(folder));
  pane.list->clear();  // until the listing arrives
  if (index == 0) {
    engine_.SetLocalFolder(folder);
    engine_.RequestLocalListing(folder);
  } else {
    engine_.SetRemoteFolder(folder);
    engine_.RequestListing(folder);
  }
}

void FileTransferWindow::Show(int index, const std::string& folder, const std::string& error) {
  Pane& pane = panes_[index];
  const std::vector<DirEntry> items = engine_.tables().Items(
      index == 0 ? FileTables::Side::kLocal : FileTables::Side::kRemote, folder);
  // The drive-list listing refills the combo even when the pane is inside a folder; the check
  // below then stops it from replacing the list.
  if (folder.empty()) {
    pane.drives->clear();
    for (const DirEntry& e : items) pane.drives->addItem(Utf8(e.name), Utf8(e.name));
  }
  if (folder != pane.folder) return;  // an older listing, or the drive list for the combo
  if (!error.empty()) SetStatus(Utf8(error));
  // Made once, on the first call, and shared by all later listings.
  static const QFileIconProvider icons;
  static const QMimeDatabase mime;
  // Sorting is paused while rows are added, so inserts do not reorder the list one at a time;
  // turning it back on sorts once by the current column.
  pane.list->setSortingEnabled(false);
  pane.list->clear();
  for (const DirEntry& e : items) {
    auto* row = new Row(pane.list);
    const QString name = Utf8(e.name);
    // On the drive list every row counts as a folder, so activating a drive navigates into it.
    const bool folder_row = folder.empty() || IsFolder(e);
    row->setText(0, name);
    row->setText(1, SizeText(e, folder.empty()));
    row->setData(1, Qt::UserRole, QVariant::fromValue<qulonglong>(e.size));
    if (folder.empty()) {
      row->setIcon(0, icons.icon(QFileIconProvider::Drive));
      row->setText(2, tr("Drive"));
    } else if (folder_row) {
      row->setIcon(0, icons.icon(QFileIconProvider::Folder));
      row->setText(2, tr("Folder"));
    } else {
      const QMimeType type = mime.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
      row->setIcon(0, QIcon::fromTheme(type.iconName(), icons.icon(QFileIconProvider::File)));
      row->setText(2, type.comment());
    }
    std::string path;
    // ".." leads to the parent folder and a drive to its bare name. Any other row gets folder +
    // name, with a trailing slash for folders; for example, folder "C:/a/" and folder row "b" give
    // "C:/a/b/".
    if (e.name == "..") {
      path = ParentOf(folder);
    } else if (folder.empty()) {
      path = e.name;
    } else {
      path = folder + e.name + (folder_row ? "/" : "");
    }
    row->setData(0, kPathRole, Utf8(path));
    row->setData(0, kFolderRole, folder_row);
  }
  pane.list->setSortingEnabled(true);
  emit ListingShown(index, Utf8(folder));
}

void FileTransferWindow::Activate(int index, QTreeWidgetItem* item) {
  // A null item or a file row does nothing; only rows marked as folders navigate.
  if (item == nullptr || !item->data(0, kFolderRole).toBool()) return;
  Navigate(index, item->data(0, kPathRole).toString().toStdString());
}

void FileTransferWindow::SelectLocal(const QStringList& names) { Select(0, names); }
void FileTransferWindow::SelectRemote(const QStringList& names) { Select(1, names); }

void FileTransferWindow::Select(int index, const QStringList& names) {
  QTreeWidget* list = panes_[index].list;
  list->clearSelection();
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    // Matching is by displayed name, so every row with a listed name is selected.
    if (names.contains(item->text(0))) item->setSelected(true);
  }
}

filetransfer::Paths FileTransferWindow::Selected(int index) const {
  filetransfer::Paths paths;
  for (QTreeWidgetItem* item : panes_[index].list->selectedItems()) {
    // ".." is never part of a copy.
    if (item->text(0) == "..") continue;
    std::string path = item->data(0, kPathRole).toString().toStdString();
    if (!path.empty() && path.back() == '/') path.pop_back();  // a folder goes by its name
    paths.push_back(std::move(path));
  }
  return paths;
}

void FileTransferWindow::CopyToRemote() {
  const filetransfer::Paths items = Selected(0);
  // Both panes must be inside a folder. An empty folder is the drive list, which can be neither a
  // source nor a target.
  if (items.empty() || panes_[0].folder.empty() || panes_[1].folder.empty()) {
    SetStatus(tr("Choose the items to copy and a remote folder."));
    return;
  }
  // Each new transfer forgets the previous transfer's Yes-to-all or No-to-all answer and its
  // failed state.
  sticky_ = Sticky::kNone;
  failed_ = false;
  progress_->setValue(0);
  cancel_->setEnabled(true);
  engine_.StartUpload(items);
}

void FileTransferWindow::CopyToLocal() {
  const filetransfer::Paths items = Selected(1);
  if (items.empty() || panes_[0].folder.empty() || panes_[1].folder.empty()) {
    SetStatus(tr("Choose the items to copy and a local folder."));
    return;
  }
  sticky_ = Sticky::kNone;
  failed_ = false;
  progress_->setValue(0);
  cancel_->setEnabled(true);
  engine_.StartDownload(items);
}

void FileTransferWindow::UploadDropped(const filetransfer::Paths& paths) {
  if (paths.empty()) return;
  sticky_ = Sticky::kNone;
  failed_ = false;
  progress_->setValue(0);
  cancel_->setEnabled(true);
  SetStatus(tr("Initializing..."));
  engine_.UploadDropped(paths);
}

void FileTransferWindow::Cancel() {
  // Marked failed first, so the end notice leaves "Cancelled" in place instead of showing "Done"
  // and a full bar.
  failed_ = true;
  SetStatus(tr("Cancelled"));
  engine_.CancelTransfer();
}

QString FileTransferWindow::status() const { return status_->text(); }

void FileTransferWindow::SetStatus(const QString& text) { status_->setText(text); }

void FileTransferWindow::HandleNotice(const filetransfer::TransferNotice& notice) {
  switch (notice.kind) {
    case NoticeKind::kLocalListingReady:
      Show(0, notice.path, notice.text);
      return;
    case NoticeKind::kListingReady:
      Show(1, notice.path, notice.text);
      return;
    case NoticeKind::kTransferError:
      failed_ = true;
      SetStatus(Utf8(notice.text));
      return;
    case NoticeKind::kTransferProgress:
      // A percent of zero or more is progress; a negative percent marks the end of the transfer,
      // failed or not.
      if (notice.percent >= 0) {
        progress_->setValue(notice.percent);
        if (!notice.path.empty()) SetStatus(tr("Copying %1").arg(Utf8(notice.path)));
        cancel_->setEnabled(true);
        return;
      }
      cancel_->setEnabled(false);
      if (!failed_) {
        progress_->setValue(100);
        SetStatus(tr("Done"));
      }
      // Both panes are listed again after each transfer so they show the copied items.
      Navigate(0, panes_[0].folder);
      Navigate(1, panes_[1].folder);
      emit TransferEnded();
      return;
    case NoticeKind::kFolderCreated:
    case NoticeKind::kLocalFolderCreated: {
      // kFolderCreated belongs to the remote pane and kLocalFolderCreated to the local one. A
      // non-empty text is the error, and the pane is listed again either way.
      const int index = notice.kind == NoticeKind::kFolderCreated ? 1 : 0;
      if (!notice.text.empty()) ShowError(tr("Error creating directory: ") + Utf8(notice.text));
      Navigate(index, panes_[index].folder);
      return;
    }
  }
}

void FileTransferWindow::ShowError(const QString& text) {
  SetStatus(text);
  // An injected shower replaces the message box; the status line has already been set in both
  // cases.
  if (error_shower_) return error_shower_(text);
  QMessageBox::warning(this, windowTitle(), text);
}

void FileTransferWindow::NewFolder(int index) {
  const std::string folder = panes_[index].folder;
  if (folder.empty()) {
    SetStatus(tr("Open a folder first."));
    return;
  }
  // An injected name asker replaces the dialog; an empty optional means the user cancelled.
  const std::optional<QString> name = name_asker_ ? name_asker_() : NewFolderDialog::Ask(this);
  if (!name) return;
  // The new path ends in a slash, like every folder path the panes keep.
  const std::string path = folder + name->toStdString() + "/";
  if (index == 0) {
    engine_.MakeLocalFolder(path);
  } else {
    engine_.MakeRemoteFolder(path);
  }
}

void FileTransferWindow::Dropped(int from, int to) {
  // The source pane's selection decides what is copied; the pane dropped on is only the target.
  if (from == 0 && to == 1) CopyToRemote();
  if (from == 1 && to == 0) CopyToLocal();
}

OverwriteChoice FileTransferWindow::AskOverwrite(const std::string& path, bool remote) {
  // A remembered Yes-to-all or No-to-all answers the question without asking.
  if (sticky_ == Sticky::kAll) return OverwriteChoice::kYes;
  if (sticky_ == Sticky::kNoneOfThem) return OverwriteChoice::kNo;
  // Closing the box or pressing Cancel leaves kCancel, which the switch below turns into
  // OverwriteChoice::kCancel.
  OverwriteAnswer answer = OverwriteAnswer::kCancel;
  if (asker_) {
    answer = asker_(Utf8(path), remote);
  } else {
    QMessageBox box(QMessageBox::Question, windowTitle(),
                    (remote ? tr("%1 exists on the remote computer. Overwrite it?")
                            : tr("%1 exists on this computer. Overwrite it?"))
                        .arg(Utf8(path)),
                    QMessageBox::NoButton, this);
    QAbstractButton* yes = box.addButton(tr("Yes"), QMessageBox::YesRole);
    QAbstractButton* no = box.addButton(tr("No"), QMessageBox::NoRole);
    QAbstractButton* all = box.addButton(tr("Yes to all"), QMessageBox::YesRole);
    QAbstractButton* none = box.addButton(tr("No to all"), QMessageBox::NoRole);
    box.addButton(QMessageBox::Cancel);
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (clicked == yes) answer = OverwriteAnswer::kYes;
    if (clicked == no) answer = OverwriteAnswer::kNo;
    if (clicked == all) answer = OverwriteAnswer::kYesToAll;
    if (clicked == none) answer = OverwriteAnswer::kNoToAll;
  }
  switch (answer) {
    case OverwriteAnswer::kYes:
      return OverwriteChoice::kYes;
    case OverwriteAnswer::kNo:
      return OverwriteChoice::kNo;
    case OverwriteAnswer::kYesToAll:
      sticky_ = Sticky::kAll;
      return OverwriteChoice::kYesAll;
    case OverwriteAnswer::kNoToAll:
      // No-to-all answers this file with kNo; later files in the same transfer are answered by the
      // sticky check above.
      sticky_ = Sticky::kNoneOfThem;
      return OverwriteChoice::kNo;
    case OverwriteAnswer::kCancel:
      break;
  }
  return OverwriteChoice::kCancel;
}

// --- FileTransferWindowUser

FileTransferWindowUser::FileTransferWindowUser(UiThreadCaller& caller)
    : FileTransferWindowUser(caller, Options()) {}

FileTransferWindowUser::FileTransferWindowUser(UiThreadCaller& caller, Options options)
    : caller_(caller), options_(std::move(options)), context_(new QObject) {}

FileTransferWindowUser::~FileTransferWindowUser() {
  // small_ is a QPointer, so data() is null once the small window is gone, and deleting it then
  // does nothing.
  delete small_.data();
  delete context_;
}

void FileTransferWindowUser::Attach(FileTransferWindow* window) { window_ = window; }

filetransfer::ConsentReply FileTransferWindowUser::AskFileAccess() {
  // The question runs through caller_ with ConsentReply{} given as the fallback result; an
  // injected consent_asker_ replaces the message box.
  return caller_.Call<filetransfer::ConsentReply>(
      [this] {
        if (consent_asker_) return consent_asker_();
        QMessageBox box(QMessageBox::Question, QObject::tr("File transfer"),
                        QObject::tr("A participant wants to access the files of this computer. "
                                    "Do you allow it?"),
                        QMessageBox::Yes | QMessageBox::No);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
        auto* remember = new QCheckBox(QObject::tr("Remember my answer"), &box);
        box.setCheckBox(remember);
        const bool yes = box.exec() == QMessageBox::Yes;  // closed otherwise: No
        return filetransfer::ConsentReply{yes, remember->isChecked()};
      },
      filetransfer::ConsentReply{});
}

OverwriteChoice FileTransferWindowUser::AskOverwrite(const std::string& path, bool remote) {
  return caller_.Call<OverwriteChoice>(
      [this, &path, remote] {
        // With no attached window the answer is kCancel.
        return window_ ? window_->AskOverwrite(path, remote) : OverwriteChoice::kCancel;
      },
      OverwriteChoice::kCancel);
}

void FileTransferWindowUser::Notify(const filetransfer::TransferNotice& notice) {
  // The notice is copied into the lambda and handled later on context_'s thread, so Notify never
  // waits for the window.
  QMetaObject::invokeMethod(
      context_, [this, notice] { Route(notice); }, Qt::QueuedConnection);
}

void FileTransferWindowUser::Route(const filetransfer::TransferNotice& notice) {
  // Visibility is taken before the window handles the notice.
  const bool shown = window_ && window_->isVisible();
  if (window_) window_->HandleNotice(notice);
  if (notice.kind != NoticeKind::kTransferProgress || options_.engine == nullptr) return;
  // The end of a transfer closes the small window if one is open.
  if (notice.percent < 0) {
    delete small_.data();
    return;
  }
  // While the main window is visible no small window is opened. One that is already open keeps
  // reporting until the transfer ends.
  if (shown && !small_) return;  // the window shows it
  if (!small_) {
    filetransfer::FileTransfer* engine = options_.engine;
    // The small window's cancel button cancels the engine's transfer directly, without going
    // through the main window.
    small_ = new SmallProgressWindow(options_.small_title, [engine] { engine->CancelTransfer(); });
    small_->show();
  }
  small_->Report(Utf8(notice.path), notice.percent);
}

}  // namespace vqr::ui

/*
 * Builds the application filter dialog from controls at fixed places inside a skinned frame. It
 * fills a one-column list from the filter's view of the current windows. Each user change goes to
 * the filter, the marks the filter returns are shown again, and the refresh callback runs. The
 * updating_ flag separates the dialog's own check-mark changes from the user's, so they are not
 * fed back to the filter. AppFilterDialogs creates and shows the dialog on the Qt thread through
 * the caller, opening the windows display on first use.
 */
#include "ui/app_filter_dialog.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_resources.h"
#include "ui/ui_thread_caller.h"

namespace vqr::ui {
namespace {

// Copies the ARGB pixels row by row (pixel y*width+x) into an image and scales it to fit 16x16,
// keeping the aspect ratio; an empty icon gives a null QIcon.
QIcon IconOf(const platform::WindowIcon& icon) {
  if (icon.empty()) return {};
  QImage image(icon.width, icon.height, QImage::Format_ARGB32);
  for (int y = 0; y < icon.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < icon.width; ++x)
      row[x] = icon.argb[static_cast<size_t>(y * icon.width + x)];
  }
  return QIcon(
      QPixmap::fromImage(image.scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

}  // namespace

AppFilterDialog::AppFilterDialog(const DialogEnvironment& env, screen::AppFilter& filter,
                                 platform::AppWindows& windows,
                                 std::function<void()> refresh_screens, QWidget* parent)
    : QDialog(parent),
      filter_(filter),
      windows_(windows),
      refresh_screens_(std::move(refresh_screens)) {
  PrepareSkinnedDialog(this, env, env.Label("APPFILTER"), FrameStyle{});
  // The controls sit at fixed places inside the skinned frame.
  auto* body = new QWidget(this);
  body->setFixedSize(kAppFilterDialogWidth, kAppFilterDialogHeight);
  auto* layout = new QVBoxLayout(this);
  // Makes the dialog take exactly the body's fixed size.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->setSpacing(0);
  layout->addWidget(body);
  auto* label = TextLabel(env.Label("SELECTAPPS"), body);
  label->setGeometry(5, 5, 260, 15);
  list_ = new QTableWidget(0, 1, body);
  list_->setGeometry(5, 20, 290, 335);
  list_->setHorizontalHeaderLabels({env.Label("NAME")});
  list_->setColumnWidth(0, 200);
  list_->verticalHeader()->hide();
  list_->setShowGrid(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list_->setIconSize(QSize(16, 16));
  share_all_ = new QPushButton(env.Caption("BUTSHAREALL"), body);
  share_all_->setGeometry(55, 360, 90, 28);
  SkinButton(share_all_, env.skin);
  share_none_ = new QPushButton(env.Caption("BUTSHARENONE"), body);
  share_none_->setGeometry(155, 360, 90, 28);
  SkinButton(share_none_, env.skin);
  share_new_ = new QCheckBox(env.Label("CHKSHARENEW"), body);
  share_new_->setGeometry(15, 390, 250, 20);
  share_desktop_ = new QCheckBox(env.Label("CHKSHAREDESKTOP"), body);
  share_desktop_->setGeometry(15, 410, 250, 20);
  close_ = new QPushButton(body);
  close_->setGeometry(260, 432, 30, 28);
  QIcon close_icon = LoadSkinIcon("ICO_TERM24");
  // Falls back to the cancel icon when the skin has no ICO_TERM24.
  if (close_icon.isNull()) close_icon = LoadSkinIcon("ICO_CANCEL24");
  SkinButton(close_, env.skin)->SetIcon(close_icon, false);

  // Runs before the signals are connected, so the first fill reaches neither the filter nor the
  // refresh callback.
  Fill();

  // itemChanged also fires for the dialog's own changes from Fill and ShowChecks; updating_ drops
  // those.
  connect(list_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem*) {
    if (!updating_) ChecksChanged();
  });
  connect(share_new_, &QCheckBox::toggled, this, [this](bool on) {
    if (updating_) return;
    filter_.SetShareNewApps(on);
    Refresh();
  });
  connect(share_desktop_, &QCheckBox::toggled, this, [this](bool on) {
    if (updating_) return;
    filter_.SetDesktopChecked(on);
    Refresh();
  });
  // ShareAll and ShareNone return the marks to show; fixed entries keep theirs.
  connect(share_all_, &QPushButton::clicked, this, [this] {
    ShowChecks(filter_.ShareAll());
    Refresh();
  });
  connect(share_none_, &QPushButton::clicked, this, [this] {
    ShowChecks(filter_.ShareNone());
    Refresh();
  });
  connect(close_, &QPushButton::clicked, this, &QDialog::close);
}

void AppFilterDialog::Fill() {
  // Set before the rows are cleared and rebuilt, so none of these item changes count as the
  // user's.
  updating_ = true;
  list_->setRowCount(0);
  const screen::AppFilterView view = filter_.FillDialog(windows_);
  share_desktop_->setEnabled(view.has_desktop);
  list_->setRowCount(static_cast<int>(view.items.size()));
  for (size_t i = 0; i < view.items.size(); ++i) {
    const screen::AppFilterView::Item& item = view.items[i];
    auto* cell = new QTableWidgetItem(IconOf(item.icon), QString::fromStdString(item.title));
    cell->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    cell->setCheckState(item.checked ? Qt::Checked : Qt::Unchecked);
    list_->setItem(static_cast<int>(i), 0, cell);
  }
  share_new_->setChecked(view.share_new_apps);
  // The desktop box shows checked only when there is a desktop to share.
  share_desktop_->setChecked(view.has_desktop && view.desktop_checked);
  updating_ = false;
}

void AppFilterDialog::ShowChecks(const std::vector<bool>& checks) {
  updating_ = true;
  // Stops at the shorter of the row count and the vector; rows beyond the vector keep their marks.
  for (int row = 0; row < list_->rowCount() && static_cast<size_t>(row) < checks.size(); ++row) {
    if (QTableWidgetItem* cell = list_->item(row, 0)) {
      cell->setCheckState(checks[static_cast<size_t>(row)] ? Qt::Checked : Qt::Unchecked);
    }
  }
  updating_ = false;
}

void AppFilterDialog::ChecksChanged() {
  std::vector<bool> checks;
  for (int row = 0; row < list_->rowCount(); ++row) {
    const QTableWidgetItem* cell = list_->item(row, 0);
    // A row without a cell counts as unchecked.
    checks.push_back(cell != nullptr && cell->checkState() == Qt::Checked);
  }
  // A fixed entry's mark is set back.
  ShowChecks(filter_.ApplyChecks(checks));
  Refresh();
}

void AppFilterDialog::Refresh() {
  // The callback may be empty.
  if (refresh_screens_) refresh_screens_();
}

AppFilterDialogs::AppFilterDialogs(UiThreadCaller& caller,
                                   std::function<const DialogEnvironment&()> env,
                                   screen::AppFilter& filter, platform::OpenDisplay open_display,
                                   std::function<void()> refresh_screens)
    : caller_(caller),
      env_(std::move(env)),
      filter_(filter),
      open_display_(std::move(open_display)),
      refresh_screens_(std::move(refresh_screens)) {}

AppFilterDialogs::~AppFilterDialogs() { Close(); }

void AppFilterDialogs::Open() {
  caller_.Run([this] {
    // dialog_ is a QPointer, so it is null when no dialog is open or the open one was closed and
    // deleted; deleting null does nothing.
    delete dialog_.data();
    // The display is opened only once and then reused. If opening fails, or yields no windows, no
    // dialog is shown.
    if (!display_.app_windows &&
        (!open_display_ || !open_display_(platform::DisplayUse::kWindows, &display_) ||
         !display_.app_windows)) {
      return;
    }
    auto* dialog = new AppFilterDialog(env_(), filter_, *display_.app_windows, refresh_screens_);
    // Closing deletes the dialog, which clears dialog_.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog_ = dialog;
    dialog->adjustSize();
    // Centres the dialog on its screen's available area.
    if (const QScreen* screen = dialog->screen()) {
      dialog->move(screen->availableGeometry().center() - dialog->rect().center());
    }
    dialog->show();
  });
}

void AppFilterDialogs::Close() {
  // Deletes the open dialog, if any, on the Qt thread.
  caller_.Run([this] { delete dialog_.data(); });
}

}  // namespace vqr::ui

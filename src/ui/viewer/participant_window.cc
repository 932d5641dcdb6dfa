/*
 * Builds a tool window with a four-column participant list and four buttons. The window keeps no
 * participant state apart from the tree: the rows and everything the buttons do come from the
 * Actions callbacks. Each row stores the participant id under Qt::UserRole in column 0. selected()
 * reads that id back, and the button handlers and UpdateButtons depend on it. Refresh rebuilds the
 * whole list, re-selects the previous participant by id, and re-evaluates which buttons are
 * enabled. Every hide emits closed().
 */
#include "ui/viewer/participant_window.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/ui_text.h"
#include "ui/viewer/toolbar_icons.h"

namespace vqr::ui {

ParticipantWindow::ParticipantWindow(const app::TextTable& texts, Actions actions, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint),
      texts_(texts),
      actions_(std::move(actions)) {
  setObjectName("participantWindow");
  setWindowTitle(tr("Participants"));
  resize(kWidth, kHeight);
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHeaderLabels({tr("Name"), tr("Direction"), tr("Controlled by"), tr("Start time")});
  const int widths[] = {150, 80, 100, 100};
  // The four widths line up with the four header labels, in order.
  for (int i = 0; i < 4; ++i) list_->setColumnWidth(i, widths[i]);
  // Each selection change re-evaluates the buttons, so Disconn. and Master follow whether a row is
  // selected.
  connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateButtons(); });

  auto make = [this](const char* caption, const char* icon) {
    // The caption is taken as Latin-1 text, not passed through tr(); the icon is looked up by
    // name.
    auto* b = new QPushButton(ToolbarIcon(icon), QString::fromLatin1(caption), this);
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  };
  disconnect_ = make("Disconn.", "ICO_DISCONNECT");
  chat_ = make("Chat", "ICO_CHAT");
  master_ = make("Master", "ICO_MASTER");
  password_ = make("Password", "ICO_PASSWORD");
  disconnect_->setObjectName("disconnectButton");
  chat_->setObjectName("chatButton");
  master_->setObjectName("masterButton");
  password_->setObjectName("passwordButton");
  connect(disconnect_, &QPushButton::clicked, this, [this] {
    // The handler acts only when there is a selection and a callback. It checks again even though
    // UpdateButtons already disables the button otherwise.
    if (const auto id = selected(); id && actions_.remove) actions_.remove(*id);
  });
  connect(chat_, &QPushButton::clicked, this, [this] {
    if (actions_.chat) actions_.chat();
  });
  connect(master_, &QPushButton::clicked, this, [this] {
    if (const auto id = selected(); id && actions_.make_master) actions_.make_master(*id);
  });
  connect(password_, &QPushButton::clicked, this, [this] {
    // Without set_password the click does nothing. Cancelling either prompt leaves `password`
    // empty, so set_password is not called, but an empty text confirmed with OK is passed on as an
    // empty string.
    if (!actions_.set_password) return;
    std::optional<std::string> password;
    if (actions_.ask_password) {
      password = actions_.ask_password();
    } else {
      bool ok = false;
      const QString text =
          QInputDialog::getText(this, tr("Session password"), tr("New password for the session:"),
                                QLineEdit::Password, QString(), &ok);
      if (ok) password = text.toStdString();
    }
    if (password) actions_.set_password(*password);
  });

  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {disconnect_, chat_, master_, password_}) buttons->addWidget(b);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->addWidget(list_);
  column->addLayout(buttons);
  Refresh();
}

std::optional<int32_t> ParticipantWindow::selected() const {
  const QList<QTreeWidgetItem*> items = list_->selectedItems();
  if (items.isEmpty()) return std::nullopt;
  // With single selection the front item is the only one, and its id is read from column 0's
  // UserRole data.
  return items.front()->data(0, Qt::UserRole).toInt();
}

void ParticipantWindow::Refresh() {
  // The selection must be read before clear() deletes the items that hold the id; a participant
  // who has left is not re-selected.
  const std::optional<int32_t> keep = selected();
  list_->clear();
  const std::vector<ParticipantRow> rows =
      actions_.rows ? actions_.rows() : std::vector<ParticipantRow>{};
  for (const ParticipantRow& row : rows) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(0, QString::fromStdString(row.name));
    // The Direction column shows the text table's entry for the key VIEWING or SHOWING.
    item->setText(1, LabelText(texts_.LookupText(row.viewing ? "VIEWING" : "SHOWING")));
    item->setText(2, QString::fromStdString(row.controlled_by));
    item->setText(3, QString::fromStdString(row.since));
    item->setData(0, Qt::UserRole, row.id);
    if (keep && *keep == row.id) item->setSelected(true);
  }
  UpdateButtons();
}

void ParticipantWindow::UpdateButtons() {
  const bool one = selected().has_value();
  // Chat and Password do not depend on a selection; the other two need both a selected row and
  // their callback.
  disconnect_->setEnabled(one && static_cast<bool>(actions_.remove));
  master_->setEnabled(one && static_cast<bool>(actions_.make_master));
  chat_->setEnabled(static_cast<bool>(actions_.chat));
  password_->setEnabled(static_cast<bool>(actions_.set_password));
}

QPoint ParticipantWindow::PlaceUnder(const QRect& toolbar, int screen_bottom) {
  const int bottom = toolbar.y() + toolbar.height();  // the first row below it
  // Opens above the toolbar when 299 or fewer rows remain below it. For example, a toolbar at
  // (100, 770) with height 30 on a screen ending at 1080 leaves 280 rows, so the window goes to
  // (103, 480); with 300 or more rows it goes to (103, bottom + 1).
  if (screen_bottom - bottom <= 299) return {toolbar.x() + 3, toolbar.y() - 290};
  return {toolbar.x() + 3, bottom + 1};
}

void ParticipantWindow::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // closed is emitted for any hide, not only when the user closes the window.
  emit closed();
}

}  // namespace vqr::ui

/*
 * Builds the users tab's tree and buttons once, then Refresh rebuilds every row from the
 * participant and rights tables. Each row keeps its participant ID in column 0's user data, and
 * the click handlers read it back from there rather than from the row's position. Clicks on action
 * cells and on the two buttons reach the owner's handler only when a handler is set and the ID is
 * above zero.
 */
#include "ui/collab/users_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "collab/chat_message.h"
#include "session/users_list.h"
#include "ui/ui_text.h"
#include "view/viewer/view_legend.h"

namespace vqr::ui {
namespace {

using session::UsersList;

// A check mark when the right is granted, a cross when it is not; used for the swap, chat and
// upload cells.
QString Mark(bool on) { return on ? QStringLiteral("\u2714") : QStringLiteral("\u2718"); }

}  // namespace

UsersView::UsersView(const app::TextTable& texts, QString title, QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      title_(std::move(title)),
      tree_(new QTreeWidget(this)),
      disconnect_(new QPushButton(CaptionText(texts.LookupText("BUTDISCONNECT")), this)),
      master_(new QPushButton(QStringLiteral("Master"), this)) {
  tree_->setObjectName("users");
  tree_->setRootIsDecorated(false);
  tree_->setHeaderLabels({QStringLiteral("M"), QStringLiteral("Name"), QStringLiteral("Direction"),
                          QStringLiteral("Controlled by"), QStringLiteral("Swap"),
                          QStringLiteral("Chat"), QStringLiteral("Upload"), QString(),
                          QStringLiteral("Since")});
  tree_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(disconnect_);
  buttons->addWidget(master_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tree_, 1);
  layout->addLayout(buttons);
  // The ID comes from the clicked row's user data, so the handler gets the participant shown in
  // that row.
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item, int column) {
    CellClicked(item->data(0, Qt::UserRole).toInt(), column);
  });
  // The current row's ID, or 0 when no row is current; both button handlers drop a 0, so a click
  // with nothing selected does nothing.
  auto selected = [this]() -> int32_t {
    QTreeWidgetItem* item = tree_->currentItem();
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
  };
  connect(disconnect_, &QPushButton::clicked, this, [this, selected] {
    if (const int32_t id = selected(); id > 0 && click_) click_(id, UsersList::kDisconnectColumn);
  });
  connect(master_, &QPushButton::clicked, this, [this, selected] {
    // kMasterButton (-1) tells the handler that the click came from the button below, not from the
    // master column.
    if (const int32_t id = selected(); id > 0 && click_) click_(id, kMasterButton);
  });
}

void UsersView::Refresh(const session::ParticipantTable& names, const session::RightsTable& rights,
                        int32_t own_id) {
  // Every refresh rebuilds the list from scratch, so the current row and selection do not survive
  // it.
  tree_->clear();
  for (int i = 0; i < names.walk_count(); ++i) {
    const int32_t id = names.IdAt(i);
    // IDs of zero or below get no row, matching the click handlers, which ignore such IDs anyway.
    if (id <= 0) continue;
    const session::RightsRecord row = rights.Row(id);
    auto* item = new QTreeWidgetItem(tree_);
    item->setData(0, Qt::UserRole, id);
    // Only a master value of -1 shows the star; any other value leaves the cell empty.
    item->setText(UsersList::kMasterColumn, row.master == -1 ? QStringLiteral("\u2605") : "");
    item->setText(UsersList::kNameColumn, LabelText(names.UserNameAt(i)));
    const view::Rgb c = view::ParticipantColour(id);
    item->setForeground(UsersList::kNameColumn, QColor(c.red, c.green, c.blue));
    // Direction 1 shows the VIEWING text; any other value shows SHOWING.
    item->setText(UsersList::kDirectionColumn,
                  LabelText(texts_.LookupText(names.DirectionAt(i) == 1 ? "VIEWING" : "SHOWING")));
    item->setText(UsersList::kControlledByColumn,
                  LabelText(UsersList::ControlledBy(names, i, own_id, texts_)));
    item->setText(UsersList::kSwapColumn, Mark(row.may_swap_direction != 0));
    item->setText(UsersList::kChatColumn, Mark(row.may_chat != 0));
    item->setText(UsersList::kUploadColumn, Mark(row.may_upload != 0));
    item->setText(UsersList::kDisconnectColumn, QStringLiteral("\u23CF"));
    item->setText(UsersList::kSinceColumn, QString::fromStdString(names.JoinedAt(i)));
  }
}

void UsersView::CellClicked(int32_t id, int column) {
  if (!click_ || id <= 0) return;
  // The users list asks MASTERWARNING itself before it hands the role over.
  if (column == UsersList::kMasterColumn ||
      (column >= UsersList::kSwapColumn && column <= UsersList::kDisconnectColumn)) {
    click_(id, column);
  }
}

}  // namespace vqr::ui

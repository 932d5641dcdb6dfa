/*
 * Stacks the chat, fileboard and users views under a tab bar. RebuildTabs decides which tabs
 * exist, and TabChanged maps the selected tab to a page of the stack. While a rebuild runs, the
 * rebuilding_ flag makes TabChanged ignore the signals the bar sends. The set-password button asks
 * for a password in a dialog and hands it to the action set by the owner. Closing only hides the
 * window until SetEnding has been called.
 */
#include "ui/collab/collaboration_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTabBar>
#include <QVBoxLayout>

#include "ui/skin_resources.h"
#include "ui/ui_text.h"

namespace vqr::ui {

// Every child widget is made with this window as its parent. The password button and the hint take
// their captions from the text table.
CollaborationWindow::CollaborationWindow(const app::TextTable& texts, const QString& title,
                                         QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      tabs_(new QTabBar(this)),
      views_(new QStackedWidget(this)),
      chat_(new ChatView(texts, this)),
      fileboard_(new FileboardView(texts, title, this)),
      users_(new UsersView(texts, title, this)),
      password_(new QPushButton(CaptionText(texts.LookupText("BUTSETPWD")), this)),
      hint_(new QLabel(LabelText(texts.LookupText("PASSWORDHINT")), this)),
      hide_(new QPushButton(this)) {
  setObjectName("collaboration");
  setWindowTitle(LabelText(texts.LookupText("COLLABORATION")));
  setWindowIcon(LoadSkinIcon("ICO_VELQUOR"));
  resize(600, 550);
  views_->addWidget(chat_);
  views_->addWidget(fileboard_);
  views_->addWidget(users_);
  password_->setFixedSize(100, 30);
  // The button stays disabled until SetMaster(true) is called.
  password_->setEnabled(false);
  hide_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  hide_->setFixedSize(30, 30);
  hide_->setObjectName("hide");
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(password_);
  bottom->addWidget(hint_, 1);
  bottom->addWidget(hide_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(views_, 1);
  layout->addSpacing(10);
  layout->addLayout(bottom);
  // At first only the chat tab exists. This rebuild also selects page 0 of the stack.
  RebuildTabs(false, false);
  connect(tabs_, &QTabBar::currentChanged, this, [this](int index) { TabChanged(index); });
  // The hide button hides the window rather than closing it, so closeEvent is not involved.
  connect(hide_, &QPushButton::clicked, this, &QWidget::hide);
  connect(password_, &QPushButton::clicked, this, [this] {
    bool ok = false;
    const QString password =
        QInputDialog::getText(this, windowTitle(), LabelText(texts_.LookupText("SESSIONPASSWORD")),
                              QLineEdit::Password, QString(), &ok);
    // Nothing is passed on when the dialog is cancelled, when the entry is empty, or when no
    // action has been set.
    if (ok && !password.isEmpty() && set_password_) set_password_(FromQt(password));
  });
}

void CollaborationWindow::RebuildTabs(bool many_seen, bool master) {
  // Removing tabs, and adding the first tab to an empty bar, both emit currentChanged with indexes
  // that are only passing. The flag keeps TabChanged from switching pages on those signals.
  rebuilding_ = true;
  const int was = tabs_->currentIndex();
  while (tabs_->count() > 0) tabs_->removeTab(0);
  tabs_->addTab(LabelText(texts_.LookupText("CHAT")));
  if (many_seen) {
    tabs_->addTab(LabelText(texts_.LookupText("FILEBOARD")));
    if (master) tabs_->addTab(LabelText(texts_.LookupText("USERS")));
  }
  rebuilding_ = false;
  // The previous selection is kept only if that tab still exists. For example, if the users tab
  // (2) was selected and a rebuild leaves two tabs, the chat tab (0) is selected. If the bar was
  // empty before, the index was -1 and the chat tab is selected.
  const int now = was >= 0 && was < tabs_->count() ? was : 0;
  tabs_->setCurrentIndex(now);
  // TabChanged is called directly because setCurrentIndex emits nothing when the index has not
  // changed. This happens when the addTab on the empty bar already set index 0 while the flag was
  // up.
  TabChanged(now);
}

void CollaborationWindow::TabChanged(int index) {
  if (rebuilding_) return;
  // Tab positions follow the stack order. Any other index, including -1, shows the chat page.
  views_->setCurrentIndex(index == kFileboardTab ? 1 : index == kUsersTab ? 2 : 0);
}

QWidget* CollaborationWindow::current_view() const { return views_->currentWidget(); }

void CollaborationWindow::ShowCollaboration() {
  // A minimized window is restored first; show alone would leave it minimized.
  if (isMinimized()) showNormal();
  show();
  raise();
  activateWindow();
  // TabChanged is called directly again, since no signal comes when the chat tab is already
  // selected.
  tabs_->setCurrentIndex(kChatTab);
  TabChanged(kChatTab);
  chat_->FocusInput();
}

void CollaborationWindow::SetMaster(bool master) { password_->setEnabled(master); }

void CollaborationWindow::closeEvent(QCloseEvent* event) {
  // Until SetEnding, a close is ignored and the window is hidden. The object and its chat history
  // therefore survive.
  if (ending_) {
    event->accept();
    return;
  }
  event->ignore();
  hide();
}

}  // namespace vqr::ui

// The collaboration window: tabs for the chat, the fileboard and the users (the fileboard once a
// third participant was seen, the users also only for the session master), the set-password
// button of the master with its hint, and a button that hides the window. Closing only hides it;
// it lives as long as the program. Qt thread.
#pragma once

#include <QWidget>
#include <functional>

#include "app/text_table.h"
#include "ui/collab/chat_view.h"
#include "ui/collab/fileboard_view.h"
#include "ui/collab/users_view.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace vqr::ui {

class CollaborationWindow : public QWidget {
  Q_OBJECT

 public:
  enum Tab { kChatTab = 0, kFileboardTab = 1, kUsersTab = 2 };

  // `title` is the application title; texts must outlive the window.
  CollaborationWindow(const app::TextTable& texts, const QString& title, QWidget* parent = nullptr);

  // Rebuilds the tabs: chat; the fileboard when `many_seen`; the users when also `master`.
  void RebuildTabs(bool many_seen, bool master);
  // Shows, restores and raises the window on the chat tab with the focus in the chat input.
  void ShowCollaboration();
  // The set-password button is for the master only.
  void SetMaster(bool master);
  // Given by the set-password button (the password typed, code page 1252).
  void set_password_action(std::function<void(const std::string&)> action) {
    set_password_ = std::move(action);
  }
  void SetEnding() { ending_ = true; }

  ChatView* chat() const { return chat_; }
  FileboardView* fileboard() const { return fileboard_; }
  UsersView* users() const { return users_; }
  QTabBar* tabs() const { return tabs_; }
  // The view of the selected tab.
  QWidget* current_view() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void TabChanged(int index);

  const app::TextTable& texts_;
  QTabBar* tabs_;
  QStackedWidget* views_;
  ChatView* chat_;
  FileboardView* fileboard_;
  UsersView* users_;
  QPushButton* password_;
  QLabel* hint_;
  QPushButton* hide_;
  std::function<void(const std::string&)> set_password_;
  bool ending_ = false;
  bool rebuilding_ = false;
};

}  // namespace vqr::ui

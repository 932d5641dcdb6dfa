// The participant window of the viewer's bar: the session's participants (name, direction, who
// controls them, when they joined) and four buttons for the selected one: "Disconn." removes
// it from the session, "Chat" opens the public chat, "Master" hands it the master role and
// "Password" sets a new session password. The operations come from the viewer's links and run
// off the Qt thread; the owner refreshes the window when the participants change.
//
// Qt thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/text_table.h"
#include "ui/viewer/viewer_links.h"

class QPushButton;
class QTreeWidget;

namespace vqr::ui {

class ParticipantWindow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kWidth = 440;
  static constexpr int kHeight = 292;

  struct Actions {
    std::function<std::vector<ParticipantRow>()> rows;
    std::function<void(int32_t id)> remove;
    std::function<void()> chat;
    std::function<void(int32_t id)> make_master;
    std::function<void(const std::string& password)> set_password;
    // Asks for the new password (Qt thread); nullopt when cancelled. Empty: a line dialog.
    std::function<std::optional<std::string>()> ask_password;
  };

  // `texts` must outlive the window. A top-level, always-on-top window.
  ParticipantWindow(const app::TextTable& texts, Actions actions, QWidget* parent = nullptr);

  // Fills the list again from the rows, keeping the selected participant.
  void Refresh();
  // Where it opens under (or, with little room below, over) the toolbar whose global rectangle
  // is `toolbar` on a screen that ends at `screen_bottom`.
  static QPoint PlaceUnder(const QRect& toolbar, int screen_bottom);

  // For tests: the list and the buttons.
  QTreeWidget* list() const { return list_; }
  QPushButton* disconnect_button() const { return disconnect_; }
  QPushButton* chat_button() const { return chat_; }
  QPushButton* master_button() const { return master_; }
  QPushButton* password_button() const { return password_; }
  std::optional<int32_t> selected() const;

 signals:
  void closed();

 protected:
  void hideEvent(QHideEvent* event) override;

 private:
  void UpdateButtons();

  const app::TextTable& texts_;
  Actions actions_;
  QTreeWidget* list_;
  QPushButton* disconnect_;
  QPushButton* chat_;
  QPushButton* master_;
  QPushButton* password_;
};

}  // namespace vqr::ui

// The supporter's session window (vqr-master --gui): the session ID in large type with a copy
// button, the relay, the session password (hidden until asked for), the participants with their
// direction, who controls them and when they joined, notices of joins and departures, and the
// buttons that drive the session. Each button hands its action to the owner, which carries it
// out off the Qt thread.
//
// Qt thread.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ui/viewer/viewer_links.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;

namespace vqr::ui {

class SupporterWindow : public QWidget {
  Q_OBJECT

 public:
  enum class Action {
    kSupport,      // view the customers' screens
    kPresent,      // show this screen to them
    kSwap,         // swap the selected participant's direction
    kMakeMaster,   // hand the selected participant the master role
    kRemove,       // take the selected participant out of the session
    kSetPassword,  // `text` is the new password
    kChat,
    kFiles,
    kRecord,
    kEndSession,
  };

  struct Links {
    int32_t session_id = 0;
    std::string relay;     // as the user gave it
    std::string password;  // shown only on request
    // The participants, this one included (Qt thread; copies under the names' lock).
    std::function<std::vector<ParticipantRow>()> participants;
    std::function<int32_t()> own_id;
    // Returns at once; the work runs elsewhere.
    std::function<void(Action action, int32_t id, const std::string& text)> act;
    std::function<bool()> recording;  // for the record button's caption; may be empty
    // Asks for a new password (Qt thread); nullopt when cancelled. Empty: a line dialog.
    std::function<std::optional<std::string>()> ask_password;
    std::string title = "Velquor";
  };

  explicit SupporterWindow(Links links, QWidget* parent = nullptr);

  // Reads the participants again; who joined or left since the last time becomes a notice.
  void Refresh();

  // For tests.
  QTreeWidget* list() const { return list_; }
  QPushButton* button(Action action) const { return buttons_.at(action); }
  QString notices() const;
  QString password_text() const;
  QLabel* session_label() const { return session_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  std::optional<int32_t> Selected() const;
  void UpdateButtons();
  void Notice(const QString& text);

  Links links_;
  QLabel* session_;
  QLabel* password_;
  QPushButton* show_password_;
  QTreeWidget* list_;
  QPlainTextEdit* notices_;
  std::map<Action, QPushButton*> buttons_;
  std::map<int32_t, std::string> known_;  // the participants at the last refresh, by ID
  bool first_refresh_ = true;
};

}  // namespace vqr::ui

// The dialog in which the customer types the session ID the supporter gave him, with an optional
// user name and session password in a fold-out options area. Runs modally on the Qt thread.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/thread_checker.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vqr::ui {

struct DialogEnvironment;

// The outcomes of a failed join that the dialog reacts to, as the session layer records them.
inline constexpr char kJoinErrorInvalidSessionId[] = "invalid session id";
inline constexpr char kJoinErrorBadPassword[] = "bad password";
inline constexpr char kJoinErrorPasswordRequired[] = "password required";

// The longest user name and password the dialog hands back (code page 1252 characters).
inline constexpr size_t kMaxCredentialLength = 32;

struct SessionIdRequest {
  int32_t previous_session_id = 0;  // of the failed attempt, 0 for none
  std::string user_name;            // code page 1252; empty: the `username` setting, else "Client"
  std::string password;             // the session password so far
  std::string join_error;           // of the previous attempt; empty for none
  // Whether the relay server list has a relay pair for an ID; empty when the list is not in use.
  std::function<bool(int32_t)> id_covered;
};

struct SessionIdAnswer {
  int32_t session_id = 0;
  std::string user_name;  // code page 1252
  std::string password;
};

// The number at the start of `text` once blanks are trimmed from both ends; 0 when there is none.
// Saturates instead of overflowing.
int32_t ReadSessionId(std::string_view text);
// Five digits (10000 to 99999) that the relay server list, when in use, covers.
bool IsValidSessionId(int32_t id, const std::function<bool(int32_t)>& id_covered);

class SessionIdDialog : public QDialog {
 public:
  SessionIdDialog(const DialogEnvironment& env, SessionIdRequest request,
                  QWidget* parent = nullptr);

  // Shows the dialog modally; nullopt when the user cancelled or closed it.
  std::optional<SessionIdAnswer> Run();
  // The answer once Connect was accepted.
  const std::optional<SessionIdAnswer>& answer() const { return answer_; }

  // Opens or closes the options area (the More button).
  void ToggleOptions();
  bool options_open() const;

  // Connect: accepts a valid ID, or says WRONGSESSION and stays.
  void Connect();

  QLineEdit* id_field() const { return id_field_; }
  QLineEdit* name_field() const { return name_field_; }
  QLineEdit* password_field() const { return password_field_; }
  QLabel* hint() const { return hint_; }
  QPushButton* connect_button() const { return connect_; }
  QPushButton* cancel_button() const { return cancel_; }
  QPushButton* more_button() const { return more_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "SessionIdDialog"};
  const DialogEnvironment& env_;
  SessionIdRequest request_;
  std::optional<SessionIdAnswer> answer_;
  QLineEdit* id_field_;
  QLineEdit* name_field_;
  QLineEdit* password_field_;
  QLabel* hint_;
  QWidget* options_;
  QPushButton* more_;
  QPushButton* connect_;
  QPushButton* cancel_;
  QWidget* first_focus_;
};

}  // namespace vqr::ui

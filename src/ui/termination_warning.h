// The question a session master of a session with more than two participants gets before leaving:
// hand the master role on, end the session for everyone, or stay. Runs modally on the Qt thread.
#pragma once

#include <QDialog>
#include <functional>

class QPushButton;

namespace vqr::ui {

struct DialogEnvironment;

struct TerminationWarningRequest {
  bool is_session_master = false;
  int participant_count = 0;  // entries of the participant names, this participant included
  // Opens the users tab of the collaboration window, where another master can be chosen.
  std::function<void()> open_users_tab;
};

// The return values.
inline constexpr int kMayExit = -1;
inline constexpr int kMustStay = 0;

class TerminationWarningDialog : public QDialog {
 public:
  TerminationWarningDialog(const DialogEnvironment& env, std::function<void()> open_users_tab,
                           QWidget* parent = nullptr);

  // kMayExit after "end session for all", kMustStay otherwise (also when closed).
  int result_code() const { return result_; }

  QPushButton* other_master_button() const { return other_; }
  QPushButton* end_session_button() const { return end_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  int result_ = kMustStay;
  QPushButton* other_;
  QPushButton* end_;
  QPushButton* cancel_;
};

// kMayExit at once unless this participant is the master of a session of more than two; otherwise
// asks.
int TerminationWarning(const DialogEnvironment& env, const TerminationWarningRequest& request,
                       QWidget* parent = nullptr);

}  // namespace vqr::ui

// The please-wait window: shows what the program is doing while it connects or ends, with a Cancel
// button only while the caller offers a cancel action. Lives on the Qt thread; StatusWindowHost
// gives it its lifecycle (absent until the first status text, absent again after closing).
#pragma once

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "app/thread_checker.h"

class QLabel;
class QPushButton;

namespace vqr::ui {

struct DialogEnvironment;

class StatusWindow : public QDialog {
 public:
  // `on_cancel` runs after the Cancel button ran the cancel action; it closes the window.
  StatusWindow(const DialogEnvironment& env, std::function<void()> on_cancel);

  // Shows `text`; the Cancel button appears only with a cancel action.
  void SetStatus(const QString& text, std::function<void()> cancel_action);

  QString status_text() const;
  bool cancel_visible() const;
  QPushButton* cancel_button() const { return cancel_; }
  QLabel* status_label() const { return status_; }

  // The title bar's close box: runs the cancel action when there is one, otherwise nothing; the
  // window stays either way (the owner closes it).
  void closeEvent(QCloseEvent* event) override;
  // Escape: the window stays while the program works on; only Cancel and the close box end it.
  void reject() override;

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "StatusWindow"};
  // The Cancel button: the cancel action, then the owner closes the window.
  void Cancel();

  QLabel* status_;
  QPushButton* cancel_;
  std::function<void()> cancel_action_;
  std::function<void()> on_cancel_;
};

// Opens the status window on the first status text and closes it on request or by its Cancel
// button, after which the next status text opens a new one. A window hidden by other means shows
// again with the next text. Qt thread only.
class StatusWindowHost {
 public:
  explicit StatusWindowHost(const DialogEnvironment& env) : env_(env) {}
  ~StatusWindowHost();

  void Show(const QString& text, std::function<void()> cancel_action);
  void Close();
  // The window while it exists, else nullptr.
  StatusWindow* window() const { return window_; }

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "StatusWindowHost"};
  const DialogEnvironment& env_;
  QPointer<StatusWindow> window_;
};

}  // namespace vqr::ui

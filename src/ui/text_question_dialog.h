// Asks for one line of text in the skinned look (the session information text, credentials).
// Runs modally on the Qt thread.
#pragma once

#include <QDialog>
#include <optional>

#include "app/thread_checker.h"

class QLineEdit;
class QPushButton;

namespace vqr::ui {

struct DialogEnvironment;

class TextQuestionDialog : public QDialog {
 public:
  // `secret` hides what is typed.
  TextQuestionDialog(const DialogEnvironment& env, const QString& title, const QString& prompt,
                     bool secret, QWidget* parent = nullptr);

  // nullopt when cancelled or closed.
  std::optional<QString> Run();

  QLineEdit* field() const { return field_; }
  QPushButton* ok_button() const { return ok_; }
  QPushButton* cancel_button() const { return cancel_; }

 private:
  [[no_unique_address]] app::ThreadChecker thread_checker_{app::ThreadChecker::Binding::kMaker,
                                                           "TextQuestionDialog"};
  QLineEdit* field_;
  QPushButton* ok_;
  QPushButton* cancel_;
};

}  // namespace vqr::ui

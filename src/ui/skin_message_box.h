// A message box in the program's skinned look: an icon, the text and a row of buttons whose
// captions come from the text table. Lives on the Qt thread.
#pragma once

#include <QDialog>
#include <map>

#include "app/front_end.h"

class QPushButton;

namespace vqr::ui {

struct DialogEnvironment;

class SkinMessageBox : public QDialog {
 public:
  // `system_modal` keeps the box above every other window and blocks the whole program.
  SkinMessageBox(const DialogEnvironment& env, const QString& text, const QString& title,
                 app::Buttons buttons, app::Icon icon, bool system_modal,
                 QWidget* parent = nullptr);

  // The button clicked; until then (and when the box is closed from its title bar) the answer of a
  // box that cannot ask: Cancel, or No when there is no Cancel, or OK for a plain OK box.
  app::Answer answer() const { return answer_; }
  // The button that gives `answer`, or nullptr.
  QPushButton* button(app::Answer answer) const;

  // Shows the box modally and returns the answer.
  static app::Answer Ask(const DialogEnvironment& env, QWidget* parent, const QString& text,
                         const QString& title, app::Buttons buttons, app::Icon icon,
                         bool system_modal);

 private:
  app::Answer answer_;
  std::map<app::Answer, QPushButton*> buttons_;
};

}  // namespace vqr::ui

/*
 * Builds a modal skinned dialog with a prompt, a one-line field and OK/Cancel buttons, and returns
 * the typed text from Run. The constructor connects OK to accept and Cancel to reject. Run checks
 * the calling thread, runs exec(), and reads the field only when the dialog was accepted.
 */
#include "ui/text_question_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_button.h"

namespace vqr::ui {

TextQuestionDialog::TextQuestionDialog(const DialogEnvironment& env, const QString& title,
                                       const QString& prompt, bool secret, QWidget* parent)
    : QDialog(parent) {
  PrepareSkinnedDialog(this, env, title, FrameStyle{});
  auto* layout = new QVBoxLayout(this);
  // With SetFixedSize the dialog takes its layout's size hint and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  QLabel* label = TextLabel(prompt, this, 360);
  layout->addWidget(label);
  field_ = new QLineEdit(this);
  if (secret) field_->setEchoMode(QLineEdit::Password);
  // The buddy makes the label's mnemonic move the focus into the field.
  label->setBuddy(field_);
  layout->addWidget(field_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  ok_ = new QPushButton(env.Caption("BUTOK"), this);
  cancel_ = new QPushButton(env.Caption("BUTCANCEL"), this);
  for (QPushButton* b : {ok_, cancel_}) {
    b->setMinimumSize(96, 28);
    SkinButton(b, env.skin);
    row->addWidget(b);
  }
  // Enter pressed in the field then clicks OK.
  ok_->setDefault(true);
  layout->addLayout(row);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  field_->setFocus();
}

std::optional<QString> TextQuestionDialog::Run() {
  thread_checker_.Check();
  if (exec() != QDialog::Accepted) return std::nullopt;
  return field_->text();
}

}  // namespace vqr::ui

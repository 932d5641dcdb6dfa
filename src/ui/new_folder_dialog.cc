/*
 * A modal dialog that asks for a new folder's name. Its accept override runs the static Check on
 * the typed text before closing, so a refused name shows a warning and leaves the dialog open. Ask
 * builds the dialog, runs it and returns the accepted name.
 */
#include "ui/new_folder_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace vqr::ui {

NewFolderDialog::NewFolderDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), text_(new QLineEdit(this)) {
  setWindowTitle(tr("New folder"));
  // Typing stops at kMaxName characters.
  text_->setMaxLength(kMaxName);
  text_->setText(tr("New folder"));
  // Selected, so the first key typed replaces the preset name.
  text_->selectAll();
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &NewFolderDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(tr("Name of the new folder:"), this));
  layout->addWidget(text_);
  layout->addWidget(buttons);
  resize(400, 90);
}

std::optional<QString> NewFolderDialog::Check(const QString& typed, QString* refusal) {
  QString name = typed;
  while (!name.isEmpty() && name.front().isSpace()) name.remove(0, 1);
  // Only the blanks in front are stripped, and trailing ones are kept; a forbidden character
  // anywhere else refuses the name.
  static const QString kRefused = QStringLiteral("\\*?\"'<>:|/");
  for (const QChar c : name) {
    if (kRefused.contains(c)) {
      *refusal = tr("The name must not contain any of these characters: \\ * ? \" ' < > : | /");
      return std::nullopt;
    }
  }
  // Tested after the characters, so a text of blanks alone ends up here and asks for a name.
  if (name.isEmpty()) {
    *refusal = tr("Please enter a name for the new folder.");
    return std::nullopt;
  }
  // Cuts longer input to kMaxName, since Check can be called with text that never passed through
  // the box.
  return name.left(kMaxName);
}

void NewFolderDialog::accept() {
  QString refusal;
  const std::optional<QString> name = Check(text_->text(), &refusal);
  if (!name) {
    QMessageBox::warning(this, tr("File transfer"), refusal);
    return;  // the dialog stays
  }
  name_ = *name;
  QDialog::accept();
}

// Any close other than OK, such as Cancel or the window's close, gives nothing.
std::optional<QString> NewFolderDialog::Ask(QWidget* parent) {
  NewFolderDialog dialog(parent);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.name();
}

}  // namespace vqr::ui

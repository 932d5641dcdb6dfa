// The question for the name of a new folder: a text box preset with "New folder", OK and Cancel.
// OK refuses, with a message, names holding one of \ * ? " ' < > : | / and empty names (blanks at
// the front do not count); the dialog then stays.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>

class QLineEdit;

namespace vqr::ui {

class NewFolderDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kMaxName = 127;

  explicit NewFolderDialog(QWidget* parent = nullptr);

  // The name to create for what was typed (leading blanks removed), or the refusal's message in
  // `refusal`.
  static std::optional<QString> Check(const QString& typed, QString* refusal);
  // Runs the dialog modally; the name, or nothing when cancelled.
  static std::optional<QString> Ask(QWidget* parent);

  QLineEdit* text() const { return text_; }
  const QString& name() const { return name_; }

 public slots:
  void accept() override;

 private:
  QLineEdit* text_;
  QString name_;
};

}  // namespace vqr::ui

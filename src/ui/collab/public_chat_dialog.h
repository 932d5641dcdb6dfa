// The stand-alone chat dialog that the viewer opens: a history (the lines that arrive are mirrored
// here too), a message box and Send (also Enter). Closing hides it until the program ends. Qt
// thread.
#pragma once

#include <QDialog>
#include <functional>
#include <string>

#include "collab/chat.h"

class QPlainTextEdit;
class QPushButton;

namespace vqr::ui {

class PublicChatDialog : public QDialog {
  Q_OBJECT

 public:
  explicit PublicChatDialog(QWidget* parent = nullptr);

  // Given the trimmed text (UTF-8, never empty); this dialog does not show its own lines.
  void set_send(std::function<void(const std::string&)> send) { send_ = std::move(send); }
  void ChatLineArrived(const collab::ShownChatLine& line);
  // From now on closing destroys the dialog instead of hiding it.
  void SetEnding() { ending_ = true; }

  QPlainTextEdit* history() const { return history_; }
  QPlainTextEdit* message() const { return message_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  QPlainTextEdit* history_;
  QPlainTextEdit* message_;
  QPushButton* send_button_;
  std::function<void(const std::string&)> send_;
  bool ending_ = false;
};

}  // namespace vqr::ui

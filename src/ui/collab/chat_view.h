// The chat tab of the collaboration window: the history in rich text (each sender's name bold in
// the sender's colour, the line after it in black) above an input box and the Send button. Enter
// sends; a pasted text of several lines goes out as one line without its line breaks. Qt thread.
#pragma once

#include <QWidget>
#include <functional>
#include <string>

#include "app/text_table.h"
#include "collab/chat.h"

class QPlainTextEdit;
class QPushButton;
class QTextEdit;

namespace vqr::ui {

class ChatView : public QWidget {
  Q_OBJECT

 public:
  // The input box takes at most this many characters.
  static constexpr int kMaxInput = 2500;

  ChatView(const app::TextTable& texts, QWidget* parent = nullptr);

  // Given the line typed (UTF-8, never empty); it is sent and shown through ChatLineArrived.
  void set_send(std::function<void(const std::string&)> send) { send_ = std::move(send); }

  // A line arrived (or was sent here): appended to the history.
  void ChatLineArrived(const collab::ShownChatLine& line);
  // The input box and the Send button follow this participant's chat right.
  void SetChatAllowed(bool allowed);
  void FocusInput();

  QTextEdit* history() const { return history_; }
  QPlainTextEdit* input() const { return input_; }
  QPushButton* send_button() const { return send_button_; }

 private:
  void Send();
  void InputChanged();

  QTextEdit* history_;
  QPlainTextEdit* input_;
  QPushButton* send_button_;
  std::function<void(const std::string&)> send_;
  bool cleaning_ = false;  // InputChanged puts the cleaned text back
};

}  // namespace vqr::ui

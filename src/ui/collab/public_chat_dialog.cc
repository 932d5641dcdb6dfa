/*
 * Holds a read-only history, a message box and a Send button. An event filter turns Enter in the
 * message box into a click on Send. The click trims the text, passes it through collab::JoinLines
 * to the send callback, and then clears the box. Arriving lines are appended to the history with a
 * "name: " prefix unless they have no sender. Closing hides the dialog until SetEnding has been
 * called.
 */
#include "ui/collab/public_chat_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "collab/chat_message.h"

namespace vqr::ui {

PublicChatDialog::PublicChatDialog(QWidget* parent)
    : QDialog(parent),
      history_(new QPlainTextEdit(this)),
      message_(new QPlainTextEdit(this)),
      send_button_(new QPushButton(QStringLiteral("Send"), this)) {
  setWindowTitle(QStringLiteral("Public Chat - Velquor"));
  resize(600, 450);
  history_->setReadOnly(true);
  history_->setObjectName("history");
  message_->setObjectName("message");
  message_->setPlaceholderText(QStringLiteral("Enter a message and press SEND"));
  message_->setFixedHeight(60);
  // As in a dialog whose default button is Send: Enter sends, Tab moves on.
  message_->setTabChangesFocus(true);
  // The filter sees key presses before the edit box does, so Enter can be taken before it inserts
  // a line break.
  message_->installEventFilter(this);
  send_button_->setDefault(true);
  send_button_->setFixedSize(88, 60);
  auto* row = new QHBoxLayout;
  row->addWidget(message_, 1);
  row->addWidget(send_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(history_, 1);
  layout->addLayout(row);
  connect(send_button_, &QPushButton::clicked, this, [this] {
    const QString text = message_->toPlainText().trimmed();
    // Text that is empty after trimming is not sent, but the box is cleared in either case.
    if (!text.isEmpty() && send_) send_(collab::JoinLines(text.toStdString()));
    message_->clear();
    message_->setFocus();
  });
}

void PublicChatDialog::ChatLineArrived(const collab::ShownChatLine& line) {
  // The text is decoded as UTF-8 with its explicit length.
  const QString text = QString::fromUtf8(line.text.data(), static_cast<int>(line.text.size()));
  // Lines without a sender, such as notices, are shown without a name.
  history_->appendPlainText(line.sender == collab::kNoSender
                                ? text
                                : QString::fromStdString(line.name) + QStringLiteral(": ") + text);
}

bool PublicChatDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == message_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    // Both Return and keypad Enter send, whatever modifiers are held. Returning true swallows the
    // key, so no line break reaches the box.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      send_button_->click();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void PublicChatDialog::closeEvent(QCloseEvent* event) {
  // Until SetEnding, a close is ignored and the dialog is only hidden, so its history survives.
  if (ending_) {
    event->accept();
    return;
  }
  event->ignore();
  hide();
}

void PublicChatDialog::showEvent(QShowEvent* event) {
  // Each time the dialog is shown, the focus goes to the message box after the base handling.
  QDialog::showEvent(event);
  message_->setFocus();
}

}  // namespace vqr::ui

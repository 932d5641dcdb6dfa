/*
 * Appends chat lines to a read-only rich-text history, and sends typed input through the send_
 * callback. InputChanged caps the input at kMaxInput and turns a typed line break into a click on
 * Send. The cleaning_ flag marks text edits the view makes itself, so the textChanged signals they
 * raise are ignored.
 */
#include "ui/collab/chat_view.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "collab/chat_message.h"
#include "ui/ui_text.h"
#include "view/viewer/view_legend.h"

namespace vqr::ui {
namespace {

// Tahoma at the given point size, bold or normal, in the given colour.
QTextCharFormat Format(bool bold, double points, const QColor& colour) {
  QTextCharFormat format;
  format.setFontFamilies({QStringLiteral("Tahoma")});
  format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
  format.setFontPointSize(points);
  format.setForeground(colour);
  return format;
}

}  // namespace

ChatView::ChatView(const app::TextTable& texts, QWidget* parent)
    : QWidget(parent),
      history_(new QTextEdit(this)),
      input_(new QPlainTextEdit(this)),
      send_button_(new QPushButton(CaptionText(texts.LookupText("BUTSEND")), this)) {
  history_->setReadOnly(true);
  history_->setObjectName("history");
  input_->setObjectName("input");
  input_->setFont(QFont(QStringLiteral("Tahoma"), 9));
  input_->setFixedHeight(48);
  send_button_->setObjectName("send");
  send_button_->setFixedSize(80, 48);
  auto* row = new QHBoxLayout;
  row->addWidget(input_, 1);
  row->addWidget(send_button_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(history_, 1);
  layout->addLayout(row);
  connect(send_button_, &QPushButton::clicked, this, [this] { Send(); });
  connect(input_, &QPlainTextEdit::textChanged, this, [this] { InputChanged(); });
}

void ChatView::ChatLineArrived(const collab::ShownChatLine& line) {
  QTextCursor cursor(history_->document());
  cursor.movePosition(QTextCursor::End);
  // kNoSender marks a notice; any other sender gets its name shown in that participant's colour.
  if (line.sender != collab::kNoSender) {
    const view::Rgb c = view::ParticipantColour(line.sender);
    cursor.insertText(QString::fromStdString(line.name) + QStringLiteral(": "),
                      Format(true, 9, QColor(c.red, c.green, c.blue)));
    cursor.insertText(QString::fromUtf8(line.text.data(), static_cast<int>(line.text.size())) +
                          QStringLiteral("\n"),
                      Format(false, 8.5, Qt::black));
  } else {
    // A notice stands apart from the lines around it.
    cursor.insertText(
        QStringLiteral("\n") + QString::fromStdString(line.text) + QStringLiteral("\n\n"),
        Format(false, 8.5, Qt::black));
  }
  // Moving the view's cursor to the end and ensuring it is visible scrolls to the newest line.
  history_->setTextCursor(cursor);
  history_->ensureCursorVisible();
}

void ChatView::SetChatAllowed(bool allowed) {
  input_->setEnabled(allowed);
  send_button_->setEnabled(allowed);
}

void ChatView::FocusInput() { input_->setFocus(); }

void ChatView::Send() {
  // Empty input, or no callback, sends nothing, but the box is still cleared.
  const QString text = input_->toPlainText().left(kMaxInput);
  if (!text.isEmpty() && send_) send_(collab::JoinLines(text.toStdString()));
  // Clearing raises textChanged; cleaning_ keeps InputChanged from acting on it.
  cleaning_ = true;
  input_->clear();
  cleaning_ = false;
  input_->setFocus();
}

void ChatView::InputChanged() {
  if (cleaning_) return;
  QString text = input_->toPlainText();
  // A paste of 3000 characters is cut to 2500, with the cursor placed at the end.
  if (text.size() > kMaxInput) {
    cleaning_ = true;
    input_->setPlainText(text.left(kMaxInput));
    input_->moveCursor(QTextCursor::End);
    cleaning_ = false;
  }
  // Enter puts a '\n' into the text; only then is the line sent.
  if (!text.contains(QLatin1Char('\n'))) return;
  text.remove(QLatin1Char('\r'));
  text.remove(QLatin1Char('\n'));
  cleaning_ = true;
  input_->setPlainText(text);
  cleaning_ = false;
  // Sending through the button's click follows the same path as a mouse click, and Qt's click does
  // nothing while the button is disabled.
  send_button_->click();
}

}  // namespace vqr::ui

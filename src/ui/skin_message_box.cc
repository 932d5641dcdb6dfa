/*
 * Builds a skinned message box: an optional standard icon, a word-wrapped text label sized when
 * the box is made, and a right-aligned row of skinned buttons captioned by env.Caption. Clicking a
 * button stores its answer and accepts the dialog. Closed any other way, the box keeps the answer
 * set by UnaskedAnswer. Ask shows the box modally and returns that answer.
 */
#include "ui/skin_message_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_button.h"

namespace vqr::ui {
namespace {

// A plain OK box answers OK and a Yes/No box answers No; any box with Cancel answers Cancel.
app::Answer UnaskedAnswer(app::Buttons buttons) {
  switch (buttons) {
    case app::Buttons::kOk:
      return app::Answer::kOk;
    case app::Buttons::kYesNo:
      return app::Answer::kNo;
    default:
      return app::Answer::kCancel;
  }
}

// Icons not listed fall back to the information icon.
QStyle::StandardPixmap IconPixmap(app::Icon icon) {
  switch (icon) {
    case app::Icon::kError:
      return QStyle::SP_MessageBoxCritical;
    case app::Icon::kWarning:
      return QStyle::SP_MessageBoxWarning;
    case app::Icon::kQuestion:
      return QStyle::SP_MessageBoxQuestion;
    default:
      return QStyle::SP_MessageBoxInformation;
  }
}

}  // namespace

SkinMessageBox::SkinMessageBox(const DialogEnvironment& env, const QString& text,
                               const QString& title, app::Buttons buttons, app::Icon icon,
                               bool system_modal, QWidget* parent)
    : QDialog(parent), answer_(UnaskedAnswer(buttons)) {
  PrepareSkinnedDialog(this, env, title, FrameStyle{});
  if (system_modal) {
    // System-modal boxes block every window of the program and stay on top.
    setWindowModality(Qt::ApplicationModal);
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  auto* layout = new QVBoxLayout(this);
  // The dialog is fixed to its layout's size hint, so the label's fixed size decides the box's
  // size.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  auto* body = new QHBoxLayout;
  if (icon != app::Icon::kNone) {
    auto* picture = new QLabel(this);
    picture->setPixmap(style()->standardIcon(IconPixmap(icon)).pixmap(32, 32));
    picture->setAlignment(Qt::AlignTop);
    body->addWidget(picture);
  }
  // The label gets its width here and the height its wrapped lines need at that width: left to
  // the fixed-size layout, the height came from another width and long texts lost lines.
  QLabel* label = TextLabel(text, this);
  label->setWordWrap(true);
  constexpr int kMinTextWidth = 260, kMaxTextWidth = 460;
  // The one-line width of the text plus margins, clamped to 260 to 460: a text 120 pixels wide
  // gets 260, and one 900 pixels wide gets 460 and wraps.
  const int natural = label->fontMetrics().horizontalAdvance(text) + 2 * label->margin() + 1;
  const int width = std::clamp(natural, kMinTextWidth, kMaxTextWidth);
  label->setFixedSize(width, label->heightForWidth(width));
  body->addWidget(label, 1);
  layout->addLayout(body);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // Each button is skinned, stores its answer and accepts on click, and is kept in buttons_ so
  // button() can find it.
  auto add = [&](app::Answer answer, const char* key) {
    auto* b = new QPushButton(env.Caption(key), this);
    b->setMinimumSize(88, 28);
    SkinButton(b, env.skin);
    connect(b, &QPushButton::clicked, this, [this, answer] {
      answer_ = answer;
      accept();
    });
    buttons_[answer] = b;
    row->addWidget(b);
    return b;
  };
  switch (buttons) {
    case app::Buttons::kOk:
      // The first button of each set is the default, so Enter gives OK or Yes.
      add(app::Answer::kOk, "BUTOK")->setDefault(true);
      break;
    case app::Buttons::kOkCancel:
      add(app::Answer::kOk, "BUTOK")->setDefault(true);
      add(app::Answer::kCancel, "BUTCANCEL");
      break;
    case app::Buttons::kYesNo:
      add(app::Answer::kYes, "BUTYES")->setDefault(true);
      add(app::Answer::kNo, "BUTNO");
      break;
    case app::Buttons::kYesNoCancel:
      add(app::Answer::kYes, "BUTYES")->setDefault(true);
      add(app::Answer::kNo, "BUTNO");
      add(app::Answer::kCancel, "BUTCANCEL");
      break;
  }
  layout->addLayout(row);
}

QPushButton* SkinMessageBox::button(app::Answer answer) const {
  auto it = buttons_.find(answer);
  return it == buttons_.end() ? nullptr : it->second;
}

app::Answer SkinMessageBox::Ask(const DialogEnvironment& env, QWidget* parent, const QString& text,
                                const QString& title, app::Buttons buttons, app::Icon icon,
                                bool system_modal) {
  SkinMessageBox box(env, text, title, buttons, icon, system_modal, parent);
  // exec blocks until the box closes, and only then is the answer read.
  box.exec();
  return box.answer();
}

}  // namespace vqr::ui

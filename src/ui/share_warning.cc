/*
 * Decides whether to ask before the screen is shared, and builds that question as a non-modal,
 * always-on-top dialog with three skinned buttons at fixed pixel places in a fixed-size body. A
 * click on any button calls Answer. Answer hides the dialog and hands the moved-out callback a
 * single ShareAnswer. Later clicks find the callback empty and tell nothing.
 */
#include "ui/share_warning.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/settings.h"
#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/ui_text.h"

namespace vqr::ui {

bool ShareWarningWanted(const app::Settings& settings, bool is_session_master,
                        bool service_client) {
  // A service client returns before either setting is read, so neither setting matters for it.
  if (service_client) return false;
  // Any non-zero value means ask: m_desktopwarning 1 with c_desktopwarning 0 asks the session
  // master but no customer.
  return (is_session_master ? settings.m_desktopwarning : settings.c_desktopwarning) != 0;
}

ShareWarning::ShareWarning(const DialogEnvironment& env, std::function<void(ShareAnswer)> answered,
                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), answered_(std::move(answered)) {
  PrepareSkinnedDialog(this, env, env.Label("SHAREDESK"), FrameStyle{});
  setModal(false);
  // The client area holds the controls at fixed places; the frame lies around it.
  auto* body = new QWidget(this);
  body->setFixedSize(kShareWarningWidth, kShareWarningHeight);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(body);
  const std::string& own_text = env.settings.desktopwarningtext;
  // Empty brand text falls back to the built-in SHAREWARNING label; the label wraps at the body
  // width less a 10-pixel margin on each side.
  QLabel* text = TextLabel(own_text.empty() ? env.Label("SHAREWARNING") : LabelText(own_text), body,
                           kShareWarningWidth - 20);
  text->setGeometry(10, 10, kShareWarningWidth - 20, 80);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont tahoma("Tahoma");
  tahoma.setPointSize(9);
  // The buttons sit in one row at y 100, 30 pixels high: Yes spans 160 to 250, applications 260 to
  // 390 and No 400 to 490, leaving 10 pixels to the body's right edge.
  auto make = [&](const char* key, const char* tip, int x, int width) {
    auto* b = new QPushButton(env.Caption(key), body);
    b->setGeometry(x, 100, width, 30);
    b->setToolTip(env.Label(tip));
    SkinButton(b, env.skin)->SetFont(tahoma, false);
    return b;
  };
  yes_ = make("BUTYES", "BUTYESTIP", 160, 90);
  applications_ = make("APPFILTER", "APPFILTERTIP", 260, 130);
  no_ = make("BUTNO", "BUTNOTIP", 400, 90);
  // Enter answers "Yes" however the focus moved in.
  yes_->setDefault(true);
  // A focused autoDefault button in a QDialog becomes the default, so without this Enter would
  // press whichever button has the focus instead of Yes.
  for (QPushButton* b : {yes_, applications_, no_}) b->setAutoDefault(false);
  yes_->setFocus();
  connect(yes_, &QPushButton::clicked, this, [this] { Answer(ShareAnswer::kWholeDesktop); });
  connect(applications_, &QPushButton::clicked, this,
          [this] { Answer(ShareAnswer::kApplications); });
  connect(no_, &QPushButton::clicked, this, [this] { Answer(ShareAnswer::kNothing); });
}

void ShareWarning::Answer(ShareAnswer answer) {
  // Told once, after the dialog is out of the way (the answer may open another window).
  std::function<void(ShareAnswer)> answered = std::move(answered_);
  // A moved-from std::function is left unspecified; nulling it makes sure a second click finds it
  // empty.
  answered_ = nullptr;
  hide();
  // The check covers a callback given as nullptr and every answer after the first.
  if (answered) answered(answer);
}

}  // namespace vqr::ui

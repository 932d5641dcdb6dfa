/*
 * TerminationWarning asks a session master with more than two participants whether to hand over
 * first, end the session or cancel, using a modal skinned dialog. Anyone else gets kMayExit with
 * no dialog. The end-session button yields kMayExit and the other two buttons yield kMustStay.
 */
#include "ui/termination_warning.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_button.h"

namespace vqr::ui {

TerminationWarningDialog::TerminationWarningDialog(const DialogEnvironment& env,
                                                   std::function<void()> open_users_tab,
                                                   QWidget* parent)
    : QDialog(parent) {
  PrepareSkinnedDialog(this, env, env.Title(), FrameStyle{});
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  layout->addWidget(TextLabel(env.Label("TERMWARNING"), this, 420));
  auto* row = new QHBoxLayout;
  auto make = [&](const char* key) {
    auto* b = new QPushButton(env.Caption(key), this);
    b->setMinimumSize(120, 30);
    SkinButton(b, env.skin);
    row->addWidget(b);
    return b;
  };
  other_ = make("BUTTERMOTHER");
  end_ = make("BUTTERMSESSION");
  cancel_ = make("BUTCANCEL");
  cancel_->setDefault(true);
  layout->addLayout(row);
  // accept() runs before the users tab opens, so the dialog is already hidden by then, and the
  // caller still has to stay.
  connect(other_, &QPushButton::clicked, this, [this, open = std::move(open_users_tab)] {
    result_ = kMustStay;
    accept();
    if (open) open();
  });
  connect(end_, &QPushButton::clicked, this, [this] {
    result_ = kMayExit;
    accept();
  });
  connect(cancel_, &QPushButton::clicked, this, [this] {
    result_ = kMustStay;
    reject();
  });
}

int TerminationWarning(const DialogEnvironment& env, const TerminationWarningRequest& request,
                       QWidget* parent) {
  // E.g. a master with one other participant (count 2) may exit without being asked.
  if (!request.is_session_master || request.participant_count <= 2) return kMayExit;
  TerminationWarningDialog dialog(env, request.open_users_tab, parent);
  dialog.exec();
  return dialog.result_code();
}

}  // namespace vqr::ui

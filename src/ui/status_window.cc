/*
 * StatusWindow shows a status line and a Cancel button that is visible only while a cancel action
 * is set. StatusWindowHost creates the window on the first Show, reuses it for later texts and
 * drops it on Close. A Cancel click runs the action, then on_cancel, which the host wires to its
 * own Close.
 */
#include "ui/status_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dialog_environment.h"
#include "ui/frame_parts.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/skin_resources.h"

namespace vqr::ui {

StatusWindow::StatusWindow(const DialogEnvironment& env, std::function<void()> on_cancel)
    : on_cancel_(std::move(on_cancel)) {
  PrepareSkinnedDialog(this, env, env.Title() + QStringLiteral(" - ") + env.Label("PLEASEWAIT"),
                       FrameStyle{});
  auto* layout = new QVBoxLayout(this);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  status_ = TextLabel(QString(), this, 340);
  status_->setMinimumHeight(36);
  layout->addWidget(status_);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  cancel_ = new QPushButton(env.Caption("BUTCANCEL"), this);
  cancel_->setMinimumSize(124, 40);
  SkinButton(cancel_, env.skin)->SetIcon(LoadSkinIcon("ICO_CANCEL24"), false);
  // The button stays hidden until SetStatus passes a non-empty cancel action.
  cancel_->hide();
  row->addWidget(cancel_);
  layout->addLayout(row);
  connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
}

void StatusWindow::Cancel() {
  // Copies: the action or the owner may replace or delete what they came from.
  std::function<void()> action = cancel_action_;
  std::function<void()> on_cancel = on_cancel_;
  // Without a cancel action nothing happens, and on_cancel does not run either.
  if (!action) return;
  action();
  if (on_cancel) on_cancel();
}

void StatusWindow::SetStatus(const QString& text, std::function<void()> cancel_action) {
  thread_checker_.Check();
  status_->setText(text);
  cancel_action_ = std::move(cancel_action);
  cancel_->setVisible(static_cast<bool>(cancel_action_));
}

QString StatusWindow::status_text() const { return status_->text(); }

bool StatusWindow::cancel_visible() const { return !cancel_->isHidden(); }

void StatusWindow::closeEvent(QCloseEvent* event) {
  // Closing happens through the owner (CloseStatus or Cancel), never behind its back.
  event->ignore();
  std::function<void()> action = cancel_action_;
  if (action) action();
}

void StatusWindow::reject() {}

StatusWindowHost::~StatusWindowHost() { delete window_.data(); }

void StatusWindowHost::Show(const QString& text, std::function<void()> cancel_action) {
  thread_checker_.Check();
  if (!window_) {
    // Because the second step of a Cancel click is Close, the next Show after a cancel builds a
    // fresh window.
    window_ = new StatusWindow(env_, [this] { Close(); });
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
  }
  window_->SetStatus(text, std::move(cancel_action));
  if (!window_->isVisible()) window_->show();
  window_->raise();
}

void StatusWindowHost::Close() {
  thread_checker_.Check();
  if (!window_) return;
  StatusWindow* w = window_;
  window_ = nullptr;
  w->hide();
  // deleteLater rather than delete: Close can run inside the window's own clicked handler through
  // Cancel, so the window must outlive that handler. Clearing window_ first makes the next Show
  // create a new window.
  w->deleteLater();
}

}  // namespace vqr::ui

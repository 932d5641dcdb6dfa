/*
 * Looks up a dialog's control by id, sets its tool tip cut to kToolTipLimit characters, and lets
 * the window show tool tips while it is inactive.
 */
#include "ui/tool_tip.h"

#include <QWidget>

#include "ui/control_id.h"

namespace vqr::ui {

bool AddToolTip(QWidget* dialog, int control_id, const QString& text) {
  QWidget* control = FindControl(dialog, control_id);
  if (!control) return false;
  dialog->window()->setAttribute(Qt::WA_AlwaysShowToolTips, true);
  control->setToolTip(text.left(kToolTipLimit));
  return true;
}

}  // namespace vqr::ui

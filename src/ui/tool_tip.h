// Tool tips for controls of a dialog, shown also while the dialog is not the active window.
#pragma once

#include <QString>

class QWidget;

namespace vqr::ui {

// The longest tool-tip text; longer texts are cut.
inline constexpr int kToolTipLimit = 250;

// Gives the control with `control_id` inside `dialog` the tool tip `text`. False when the dialog
// has no such control.
bool AddToolTip(QWidget* dialog, int control_id, const QString& text);

}  // namespace vqr::ui

// Control IDs of child widgets: dialogs find their controls by number, as the owner-drawn and
// skinned buttons and the tool tips expect.
#pragma once

class QWidget;

namespace vqr::ui {

void SetControlId(QWidget* control, int id);
// 0 when none was set.
int ControlId(const QWidget* control);
// The descendant of `dialog` with that ID, or nullptr.
QWidget* FindControl(QWidget* dialog, int id);

}  // namespace vqr::ui

/*
 * Keeps a widget's control ID in a dynamic Qt property; FindControl walks every descendant of a
 * dialog and returns the first whose ID matches.
 */
#include "ui/control_id.h"

#include <QVariant>
#include <QWidget>

namespace vqr::ui {
namespace {
constexpr char kProperty[] = "vqr_control_id";
}

void SetControlId(QWidget* control, int id) { control->setProperty(kProperty, id); }

int ControlId(const QWidget* control) { return control->property(kProperty).toInt(); }

QWidget* FindControl(QWidget* dialog, int id) {
  // ID 0 means unset, so it is never searched for.
  if (!dialog || id == 0) return nullptr;
  for (QWidget* child : dialog->findChildren<QWidget*>()) {
    if (ControlId(child) == id) return child;
  }
  return nullptr;
}

}  // namespace vqr::ui

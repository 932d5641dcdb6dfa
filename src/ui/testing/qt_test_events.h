// For the unit tests: mouse and key events delivered straight to a widget (through its event
// filters), so that tests do not depend on where the platform thinks the pointer is.
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace vqr::ui {

inline void SendMouse(QWidget* w, QEvent::Type type, QPoint pos,
                      Qt::MouseButton button = Qt::LeftButton, Qt::MouseButtons held = {}) {
  if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) held |= button;
  const QPointF local(pos);
  QMouseEvent event(type, local, QPointF(w->mapToGlobal(pos)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

inline void MoveMouse(QWidget* w, QPoint pos, Qt::MouseButtons held = {}) {
  const QPointF local(pos);
  QMouseEvent event(QEvent::MouseMove, local, QPointF(w->mapToGlobal(pos)), Qt::NoButton, held,
                    Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

inline void SendKey(QWidget* w, QEvent::Type type, int key) {
  QKeyEvent event(type, key, Qt::NoModifier,
                  key == Qt::Key_Space ? QStringLiteral(" ") : QString());
  QApplication::sendEvent(w, &event);
}

}  // namespace vqr::ui

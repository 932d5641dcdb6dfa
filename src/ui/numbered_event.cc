/*
 * Wraps a message number and two integer arguments into a single registered Qt event type, so
 * windows can be posted to or sent numbered messages; a send returns whatever result the receiver
 * stored.
 */
#include "ui/numbered_event.h"

#include <QCoreApplication>
#include <QObject>

namespace vqr::ui {

NumberedEvent::NumberedEvent(uint32_t message, intptr_t wparam, intptr_t lparam)
    : QEvent(EventType()), message_(message), wparam_(wparam), lparam_(lparam) {}

QEvent::Type NumberedEvent::EventType() {
  // Registered once, on first use, so every numbered event shares one type.
  static const QEvent::Type kType = static_cast<QEvent::Type>(QEvent::registerEventType());
  return kType;
}

void PostNumberedEvent(QObject* target, uint32_t message, intptr_t wparam, intptr_t lparam) {
  QCoreApplication::postEvent(target, new NumberedEvent(message, wparam, lparam));
}

intptr_t SendNumberedEvent(QObject* target, uint32_t message, intptr_t wparam, intptr_t lparam) {
  // Sending is synchronous, so a stack event is enough; the result stays 0 unless the receiver
  // sets it.
  NumberedEvent event(message, wparam, lparam);
  QCoreApplication::sendEvent(target, &event);
  return event.result();
}

}  // namespace vqr::ui

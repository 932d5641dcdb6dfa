// A window message with a fixed number, carried as a Qt event: how threads and controls talk to a
// window ("post a private message" becomes PostNumberedEvent). The numbers are the controls' own
// message numbers; a receiver that knows the number handles it and may leave a result.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

namespace vqr::ui {

class NumberedEvent : public QEvent {
 public:
  NumberedEvent(uint32_t message, intptr_t wparam, intptr_t lparam);

  // The Qt event type shared by every numbered event.
  static QEvent::Type EventType();

  uint32_t message() const { return message_; }
  intptr_t wparam() const { return wparam_; }
  intptr_t lparam() const { return lparam_; }
  intptr_t result() const { return result_; }
  void set_result(intptr_t r) { result_ = r; }

 private:
  uint32_t message_;
  intptr_t wparam_;
  intptr_t lparam_;
  intptr_t result_ = 0;
};

// Queues the message for `target`; safe from any thread.
void PostNumberedEvent(QObject* target, uint32_t message, intptr_t wparam = 0, intptr_t lparam = 0);
// Delivers the message now and returns the receiver's result. Only on `target`'s thread.
intptr_t SendNumberedEvent(QObject* target, uint32_t message, intptr_t wparam = 0,
                           intptr_t lparam = 0);

}  // namespace vqr::ui

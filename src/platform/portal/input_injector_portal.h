// Remote control of a desktop through the desktop portal's remote desktop session: the customer
// approves it in the desktop's own dialog (each time: the portal keeps no approval for it), then
// the pointer and keys go to the compositor as the session's Notify calls.
//
// Threads: Start returns at once; a thread of its own asks the portal and waits for the answer,
// then owns the session's bus alone. The injector's methods queue their calls and wake that
// thread, which sends them in order, each after the portal answered the one before: the portal
// handles every call on a thread of its own, so a press sent on the heels of a motion could reach
// the compositor first. Events that come before the approval, or after a refusal, are dropped
// (false). The injector's methods are thread-safe. Lock order: mu_ is the only lock; nothing
// waits or touches the bus while holding it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/input_injector.h"
#include "platform/keyboard_layout.h"
#include "platform/portal/portal_bus.h"

namespace vqr::platform {

class InputInjectorPortal : public InputInjector, public KeyboardLayout {
 public:
  enum class State { kAsking, kApproved, kRefused };

  // `notice` (may be empty) is told once, from the injector's thread, when control was refused
  // or could not be had: a sentence for the supporter.
  static std::shared_ptr<InputInjectorPortal> Start(
      std::function<void(const std::string&)> notice,
      std::chrono::milliseconds approval_wait = std::chrono::minutes(3));
  ~InputInjectorPortal() override;
  InputInjectorPortal(const InputInjectorPortal&) = delete;
  InputInjectorPortal& operator=(const InputInjectorPortal&) = delete;

  State state() const { return state_.load(); }
  // Waits (tests) until the state is no longer kAsking or `timeout` passed.
  State WaitForAnswer(std::chrono::milliseconds timeout);

  // InputInjector
  std::optional<Point> PointerPosition() override;
  bool MovePointer(Point p) override;
  bool InjectButton(MouseButton button, bool down) override;
  bool InjectWheel(int32_t delta) override;
  bool InjectKey(const KeyStroke& key) override;
  bool ToggleNumLock() override;

  // KeyboardLayout: the portal tells neither; the compositor maps key symbols itself.
  std::string LayoutName() override { return ""; }
  bool CapsLockOn() override { return false; }

 private:
  InputInjectorPortal();
  void Run(std::function<void(const std::string&)> notice, std::chrono::milliseconds wait);
  struct Call {
    const char* method;
    std::vector<PortalBus::NotifyArg> args;
  };
  // Queues one Notify call when approved and wakes the thread; false when not approved or when
  // the portal stopped taking calls (the queue is full).
  bool Send(const char* method, std::initializer_list<PortalBus::NotifyArg> args);
  // The thread: sends the queued calls, each after the one before was answered.
  void SendQueued(PortalBus& bus, const std::string& session);

  int stop_fd_ = -1;
  int wake_fd_ = -1;  // calls were queued
  std::thread thread_;
  std::atomic<State> state_{State::kAsking};

  std::mutex mu_;  // guards the members below
  std::condition_variable answered_;
  std::deque<Call> calls_;
  uint32_t stream_node_ = 0;
  Point stream_origin_;
  std::optional<Point> pointer_;
};

}  // namespace vqr::platform

// Remote control of a desktop through the desktop portal's remote desktop session: the customer
// approves it in the desktop's own dialog (each time: the portal keeps no approval for it), then
// the pointer and keys go to the compositor as the session's Notify calls.
//
// Threads: Start returns at once; a thread of its own asks the portal and waits for the answer,
// then keeps the session's bus. Events that come before the approval, or after a refusal, are
// dropped (false). The injector's methods are thread-safe. Lock order: mu_ is the only lock; the
// bus is written under it (a local socket) but never waited on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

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
  // Sends one Notify call when approved.
  bool Send(const char* method, std::initializer_list<PortalBus::NotifyArg> args);

  int stop_fd_ = -1;
  std::thread thread_;
  std::atomic<State> state_{State::kAsking};

  std::mutex mu_;  // guards the members below
  std::condition_variable answered_;
  std::unique_ptr<PortalBus> bus_;  // the thread's alone until the approval
  std::string session_;
  uint32_t stream_node_ = 0;
  Point stream_origin_;
  std::optional<Point> pointer_;
};

}  // namespace vqr::platform

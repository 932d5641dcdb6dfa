// The areas an X11 server reports as redrawn (the DAMAGE extension on the root window, which covers
// every window on it), handed to the capture as its change reports: the capture then does no
// sampling of its own. Taking the areas sends no request to the server until it has announced new
// damage, so an unchanging screen costs one read of the connection per call and nothing on the
// server's side. Once the connection is lost, it no longer claims to report every change, so that
// a capture goes back to looking for itself (and notices that its own connection went too).
// Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/screen_change_hints.h"
#include "platform/x11/connection_wait.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class ScreenChangeHintsX11 : public ScreenChangeHints {
 public:
  // nullptr when the display cannot be opened or lacks the DAMAGE or XFIXES extension.
  // `also_wake_on`, when set, is asked before each WaitForChanges for another connection's
  // socket whose arrivals end the wait too (-1: none), such as
  // ScreenLockStateX11::change_descriptor(); the capture that waits must read that socket empty
  // on each of its cycles. It is called on the waiting thread with no lock of this object held.
  static std::unique_ptr<ScreenChangeHintsX11> Open(const std::string& display,
                                                    std::function<int()> also_wake_on = {});
  ~ScreenChangeHintsX11() override;

  // More areas than this are reported as their bounding box.
  static constexpr int kMaxAreas = 16;

  void TakeChangedAreas(std::vector<Rect>* out) override;
  // Until the connection is lost.
  bool ReportsEveryChange() const override { return !connection_->lost(); }
  // Polls the connection and an event descriptor of its own; one thread waits at a time.
  void WaitForChanges(std::chrono::milliseconds timeout) override;
  void Interrupt() override;

  // Requests sent to the server on this connection since it was opened.
  uint64_t requests_sent();

 private:
  ScreenChangeHintsX11(std::unique_ptr<X11Connection> connection, int event_base,
                       std::function<int()> also_wake_on);

  std::unique_ptr<X11Connection> connection_;
  const int event_base_;
  const std::function<int()> also_wake_on_;
  ConnectionWait wait_;
  unsigned long first_request_ = 0;
  unsigned long damage_ = 0;
  unsigned long region_ = 0;
};

}  // namespace vqr::platform

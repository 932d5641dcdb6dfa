// Whether an X11 desktop is locked, read from the screen-saver extension: screen lockers run as
// (or together with) the screen saver, so an active saver means the user's desktop is not shown.
//
// The state is asked once at opening; from then on the server announces each change of the saver
// on this object's own connection, and IsLocked only reads what has arrived: a still desktop costs
// the server no request.
// Thread-safe: every call takes the connection's lock, which also guards the kept state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/screen_lock_state.h"
#include "platform/x11/x11_connection.h"

namespace vqr::platform {

class ScreenLockStateX11 : public ScreenLockState {
 public:
  // nullptr when the display cannot be opened. A server without the extension is never locked.
  static std::unique_ptr<ScreenLockStateX11> Open(const std::string& display);
  // Takes the announcements that have arrived; sends nothing to the server. False once the
  // connection is lost.
  bool IsLocked() override;

  // The connection's socket, which becomes readable when the server announces a change: a wait
  // that polls it as well ends when the state may have changed (IsLocked then reads it empty
  // again). -1 without the extension and once the connection is lost (its socket would stay
  // readable for good): ask again before each wait.
  int change_descriptor();
  // Requests sent to the server on this connection since the state was first asked.
  uint64_t requests_sent();

 private:
  ScreenLockStateX11(std::unique_ptr<X11Connection> connection, int event_base);
  // Under the connection's lock: applies every announcement read so far.
  void TakeNotices();

  std::unique_ptr<X11Connection> connection_;
  const int event_base_;  // -1 without the extension
  // Under the connection's lock.
  bool locked_ = false;
  unsigned long first_request_ = 0;
};

}  // namespace vqr::platform

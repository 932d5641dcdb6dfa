// A global hot key on an X display: one key, without modifiers, grabbed on the root window with and
// without the lock modifiers (Caps Lock, Num Lock), so that the key reaches this program whatever
// window has the focus. Another client that already grabbed the key keeps it: Start then reports
// kHeldByOther and the key is not watched.
//
// A watcher thread of its own reads the display's events; `pressed` runs on that thread (hand it
// on, never wait there for a thread that stops the hot key). Start and Stop from one thread.
//
// `pressed` runs when the key comes up, once however long it was held: while it is down, the
// server's grab of the key holds the whole keyboard for this connection, so a menu the key opens
// at once could not take the keyboard and the pointer (it would close neither with Escape nor
// with a click elsewhere).
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace vqr::platform {

class X11Connection;

// The X key symbol of F11 (XK_F11), for callers without Xlib's headers.
inline constexpr unsigned long kKeySymF11 = 0xFFC8;

class HotKeyX11 {
 public:
  enum class Grab { kGrabbed, kHeldByOther, kNoDisplay };

  // `display` empty: the DISPLAY environment variable. `keysym` is an X key symbol (XK_F11).
  HotKeyX11(std::string display, unsigned long keysym, std::function<void()> pressed);
  // Stops.
  ~HotKeyX11();
  HotKeyX11(const HotKeyX11&) = delete;
  HotKeyX11& operator=(const HotKeyX11&) = delete;

  // Grabs the key and starts watching it.
  Grab Start();
  // Releases the key and ends the watcher; nothing runs `pressed` once it returns.
  void Stop();

 private:
  void Watch();

  const std::string display_name_;
  const unsigned long keysym_;
  const std::function<void()> pressed_;
  std::unique_ptr<X11Connection> connection_;
  int keycode_ = 0;
  int wake_[2] = {-1, -1};  // written by Stop to end the watcher's wait
  std::thread watcher_;
};

}  // namespace vqr::platform

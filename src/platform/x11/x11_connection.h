// One connection to an X display with its own lock. X protocol errors are recorded instead of
// ending the process, and a lost connection makes later calls fail instead of exiting.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

struct _XDisplay;

namespace vqr::platform {

class X11Connection {
 public:
  // `name` empty: the DISPLAY environment variable. nullptr when the display cannot be opened.
  static std::unique_ptr<X11Connection> Open(const std::string& name);
  // Our process-wide Xlib handlers: protocol errors recorded per thread, a broken connection
  // marked as lost instead of ending the process. Open calls it; call it again after another
  // library (Qt) put in its own.
  static void InstallErrorHandlers();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // Every use of display() happens under this lock.
  std::unique_lock<std::mutex> Lock() { return std::unique_lock(mu_); }
  _XDisplay* display() const { return display_; }
  unsigned long root() const { return root_; }
  const std::string& name() const { return name_; }
  // True once the server went away; the connection is useless from then on.
  bool lost() const { return lost_.load(); }

  // Waits until the server has handled every request sent so far and returns the error code of the
  // first protocol error raised since the last call on this thread, 0 when there was none.
  int SyncAndTakeError();
  // The same without waiting, for calls that already waited for a reply.
  static int TakeError();

 private:
  X11Connection(_XDisplay* display, std::string name);

  std::mutex mu_;
  _XDisplay* const display_;
  const unsigned long root_;
  const std::string name_;
  std::atomic<bool> lost_{false};
};

}  // namespace vqr::platform
